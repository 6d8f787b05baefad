// Every record is handed across to the host's packet pool, which packs it through the record's own operations, so
// they keep their slots: the destructor comes after the two that read and write the fields.

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/tav/Marshallable.h"
#include "tests/support/VtableSlots.h"

namespace {

TEST(RecordSlots, Marshallable) {
  using M = tav::Marshallable;
  test::expectSlots(2, std::has_virtual_destructor_v<M>,
                    {
                        test::slot(0, "marshal", &M::marshal),
                        test::slot(1, "unmarshal", &M::unmarshal),
                        test::slot(3, "trace", &M::trace),
                    });
}

}  // namespace
