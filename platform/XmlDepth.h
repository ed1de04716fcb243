#pragma once
// A bound on how deeply a document's nodes nest, for the XML files the programs read: no real
// file nests more than a few levels, and one nested far deeper would make an indented save grow
// with the square of its depth. Header only, for any pugixml-like node type (first_child,
// next_sibling, parent), so this layer needs no XML library itself.

namespace platform {

// Deeper than any file the programs write or a user would (servers.xml: 6 levels with the text).
inline constexpr int kMaxXmlNesting = 32;

// True when nodes below `root` nest more than `limit` levels deep. Walks without recursion, so a
// document of any depth is measured safely; stops at the first node beyond the limit.
template <class Node>
bool NestsDeeperThan(Node root, int limit = kMaxXmlNesting) {
  Node node = root.first_child();
  int depth = 1;
  while (node) {
    if (depth > limit) return true;
    if (Node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) break;
    node = node.next_sibling();
  }
  return false;
}

}  // namespace platform
