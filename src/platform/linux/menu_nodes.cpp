#include "platform/linux/menu_nodes.hpp"

namespace orv::platform::linux_backend {
namespace {

std::vector<std::shared_ptr<MenuNode>> build_nodes(const std::vector<MenuItem>& items,
                                                   MenuTree& tree) {
  std::vector<std::shared_ptr<MenuNode>> nodes;
  for (const MenuItem& item : items) {
    auto node = std::make_shared<MenuNode>();
    node->item = item;
    node->item.children.clear();
    node->children = build_nodes(item.children, tree);
    if (!item.id.empty()) tree.by_id.emplace(item.id, node);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<MenuItem> snapshot_of(const std::vector<std::shared_ptr<MenuNode>>& nodes) {
  std::vector<MenuItem> items;
  for (const auto& node : nodes) {
    MenuItem item = node->item;
    item.children = snapshot_of(node->children);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

MenuTree MenuTree::build(const std::vector<MenuItem>& items) {
  MenuTree tree;
  tree.roots = build_nodes(items, tree);
  return tree;
}

std::vector<MenuItem> MenuTree::snapshot() const {
  return snapshot_of(roots);
}

}  // namespace orv::platform::linux_backend
