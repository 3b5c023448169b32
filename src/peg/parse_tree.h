#pragma once
// The nodes a successful parse makes, in one flat array in pre-order: a node's
// children follow it, and `subtree_end` is the index just past its last
// descendant. Texts are slices of the parsed source, which must outlive the tree.

#include <cstdint>
#include <string_view>
#include <vector>

#include "peg/grammar.h"

namespace morvalden::peg {

struct ParseNode {
    RuleId rule = 0;
    std::uint32_t start = 0;  // byte offsets into the source
    std::uint32_t end = 0;
    std::uint32_t subtree_end = 0;
};

class ParseTree;

// A node of a tree; cheap to copy, valid while the tree lives.
class NodeRef {
public:
    NodeRef(const ParseTree* tree, std::uint32_t index) noexcept : tree_(tree), index_(index) {}

    RuleId rule() const noexcept;
    std::uint32_t start() const noexcept;
    std::uint32_t end() const noexcept;
    std::string_view text() const noexcept;
    std::uint32_t index() const noexcept { return index_; }

    // Children in order: for (NodeRef c : node.children()) ...
    class Iterator {
    public:
        Iterator(const ParseTree* tree, std::uint32_t index) noexcept : tree_(tree), index_(index) {}
        NodeRef operator*() const noexcept { return {tree_, index_}; }
        Iterator& operator++() noexcept;
        bool operator!=(const Iterator& other) const noexcept { return index_ != other.index_; }

    private:
        const ParseTree* tree_;
        std::uint32_t index_;
    };
    struct Range {
        Iterator first, last;
        Iterator begin() const noexcept { return first; }
        Iterator end() const noexcept { return last; }
    };
    Range children() const noexcept;
    bool has_children() const noexcept;
    NodeRef first_child() const noexcept { return {tree_, index_ + 1}; }  // only when has_children()

private:
    const ParseTree* tree_;
    std::uint32_t index_;
};

class ParseTree {
public:
    ParseTree(std::string_view source, std::vector<ParseNode> nodes) noexcept
        : source_(source), nodes_(std::move(nodes))
    {
    }

    std::string_view source() const noexcept { return source_; }
    const std::vector<ParseNode>& nodes() const noexcept { return nodes_; }
    // The nodes made at the top level, in order.
    NodeRef::Range top_level() const noexcept;

private:
    std::string_view source_;
    std::vector<ParseNode> nodes_;
};

inline RuleId NodeRef::rule() const noexcept { return tree_->nodes()[index_].rule; }
inline std::uint32_t NodeRef::start() const noexcept { return tree_->nodes()[index_].start; }
inline std::uint32_t NodeRef::end() const noexcept { return tree_->nodes()[index_].end; }
inline std::string_view NodeRef::text() const noexcept
{
    const ParseNode& n = tree_->nodes()[index_];
    return tree_->source().substr(n.start, n.end - n.start);
}
inline NodeRef::Iterator& NodeRef::Iterator::operator++() noexcept
{
    index_ = tree_->nodes()[index_].subtree_end;
    return *this;
}
inline NodeRef::Range NodeRef::children() const noexcept
{
    return {{tree_, index_ + 1}, {tree_, tree_->nodes()[index_].subtree_end}};
}
inline bool NodeRef::has_children() const noexcept { return tree_->nodes()[index_].subtree_end > index_ + 1; }
inline NodeRef::Range ParseTree::top_level() const noexcept
{
    return {{this, 0}, {this, static_cast<std::uint32_t>(nodes_.size())}};
}

}  // namespace morvalden::peg
