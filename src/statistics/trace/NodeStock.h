#pragma once

#include <cstddef>
#include <utility>
#include <vector>

/// Spare nodes of one kind of map. Records that are made for every frame and forgotten a minute later reuse the
/// storage of the minute before instead of going to the heap and back; the stock keeps no more than its cap.
template <class Map>
class NodeStock {
 public:
  using Key = typename Map::key_type;
  using Mapped = typename Map::mapped_type;

  explicit NodeStock(size_t cap) : m_cap(cap) {}

  /// Removes the entries in [first, last) from `map`, keeping their nodes.
  void take(Map& map, typename Map::const_iterator first, typename Map::const_iterator last) {
    while (first != last) {
      auto node = map.extract(first++);
      if (m_nodes.size() < m_cap) m_nodes.push_back(std::move(node));
    }
  }
  void takeAll(Map& map) { take(map, map.begin(), map.end()); }

  /// Inserts `key` with `mapped` at `hint`, on a spare node when there is one. The key must be absent.
  typename Map::iterator insert(Map& map, typename Map::const_iterator hint, Key key, const Mapped& mapped = {}) {
    if (m_nodes.empty()) return map.emplace_hint(hint, key, mapped);
    typename Map::node_type node = std::move(m_nodes.back());
    m_nodes.pop_back();
    node.key() = key;
    node.mapped() = mapped;
    return map.insert(hint, std::move(node));
  }

 private:
  size_t m_cap;
  std::vector<typename Map::node_type> m_nodes;
};
