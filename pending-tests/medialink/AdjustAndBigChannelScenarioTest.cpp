// Needs the whole channel on the rig: proxies that log the client in over TCP and UDP, so that the master is up when
// the adjust timer runs and the operations that the policies start really move the links.
//
// Scenarios:
// 1. Big channel: parameter 0x00641401 set through session event 7007; ISP test targets answer in 40 and 300 ms; at
//    71 s the host sees request 100 with PGetAllMediaProxyInfo. The full list puts master and slave in the slow group
//    and E in the fast one: E takes a master login and the old master is closed. The next cycle's list reports
//    PMediaChosenStat3 with the choice.
// 2. Loss figures: with single media and the master losing a window of 48 or more for four windows, the statistics'
//    loss-rate check reaches the voice switch, which applies for double voice (the slave's UDP link logs in as master).
