/*
 * Selects the nodes of a scene table that satisfy a parsed query, in table order. Parent and
 * instance links first become plain index arrays, from which the depths are worked out. Each
 * relation in the query then gets a table with one flag per node, inner relations before the outer
 * ones that depend on them. Only then is each node tested against the root expression, where a
 * relation costs a single lookup. Tables are found by number, counted in the order the relations
 * are written, so building and evaluating must walk the expression in the same order.
 */
#include "capi/utils/query/query_eval.h"

#include <limits>
#include <string>
#include <string_view>

#include "capi/utils/query/query_text.h"
#include "codec/unicode_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// The largest size_t cannot be a position in a table, so it can stand for "no link".
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The parent of every node, kNone for a root or a parent outside the table.
std::vector<std::size_t> parent_links(std::span<const SceneNode> nodes)
{
    std::vector<std::size_t> parents(nodes.size(), kNone);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].parent && *nodes[i].parent < nodes.size()) parents[i] = static_cast<std::size_t>(*nodes[i].parent);
    return parents;
}

// Like the parent links: kNone for a node that is no instance or whose target lies outside the
// table.
std::vector<std::size_t> instance_links(std::span<const SceneNode> nodes)
{
    std::vector<std::size_t> targets(nodes.size(), kNone);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].instance_of && *nodes[i].instance_of < nodes.size())
            targets[i] = static_cast<std::size_t>(*nodes[i].instance_of);
    return targets;
}

// Solves value[i] = combine(i, value[parent[i]]) for every node, each node once:
// walks up to a node already solved or without a parent, then fills the path on
// the way back. A node on a parent cycle gets cycle_value(cycle) instead, the
// cycle given as its nodes in walking order.
template <class Value, class Root, class Combine, class Cycle>
std::vector<Value> solve_up_the_tree(const std::vector<std::size_t>& parents, Root root_value, Combine combine,
                                     Cycle cycle_value)
{
    const std::size_t n = parents.size();
    // A node goes from unknown to on the path to solved and never back, so it is pushed once and
    // the whole solve takes linear time.
    enum : std::uint8_t { kUnknown, kOnPath, kSolved };
    std::vector<std::uint8_t> state(n, kUnknown);
    std::vector<std::size_t> place(n, 0);  // position on the current path
    std::vector<Value> value(n);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] == kSolved) continue;
        path.clear();
        std::size_t j = start;
        // Stops at a missing parent, at a node solved by an earlier walk, or at a node of this
        // very path, which means a cycle.
        while (j != kNone && state[j] == kUnknown) {
            state[j] = kOnPath;
            place[j] = path.size();
            path.push_back(j);
            j = parents[j];
        }
        std::size_t unsolved = path.size();  // path[0, unsolved) still to fill, from the back
        if (j != kNone && state[j] == kOnPath) {
            // The cycle runs from the first visit of j to the end of the path. With links 0 to 1,
            // 1 to 2, 2 to 3 and 3 back to 1, the path is 0, 1, 2, 3 and place[1] is 1: the cycle
            // is 1, 2, 3, and node 0 is left to be filled from node 1.
            const std::span<const std::size_t> cycle(path.data() + place[j], path.size() - place[j]);
            const Value v = cycle_value(cycle);
            for (const std::size_t c : cycle) {
                value[c] = v;
                state[c] = kSolved;
            }
            unsolved = place[j];
        } else if (j == kNone && unsolved > 0) {
            const std::size_t last = path[--unsolved];
            value[last] = root_value(last);
            state[last] = kSolved;
        }
        // Going backwards, the parent of each remaining node is either the path node after it,
        // just filled, or the solved node where the walk stopped. It is never kNone here, so
        // indexing with it is valid.
        while (unsolved > 0) {
            const std::size_t node = path[--unsolved];
            value[node] = combine(node, value[parents[node]]);
            state[node] = kSolved;
        }
    }
    return value;
}

std::vector<std::uint64_t> depths_from_links(std::span<const SceneNode> nodes, const std::vector<std::size_t>& parents)
{
    const std::uint64_t n = nodes.size();
    return solve_up_the_tree<std::uint64_t>(
        parents,
        [&](std::size_t node) -> std::uint64_t {
            // No parent at all, or one outside the table, which still counts as a step.
            return nodes[node].parent ? 1 : 0;
        },
        [&](std::size_t, std::uint64_t above) { return above + 1 < n ? above + 1 : n; },
        // A walk that reaches a cycle never ends on its own: it stops after n steps.
        [&](std::span<const std::size_t>) { return n; });
}

// A read-only look at one value a test compares: a node field or an attribute.
struct ValueView {
    AttributeKind kind = AttributeKind::Text;
    std::string_view text;  // Text and Other
    std::int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
    const std::vector<AttributeValue>* list = nullptr;
};

ValueView view_of(const AttributeValue& v)
{
    ValueView view;
    view.kind = attribute_kind(v);
    // The numbers are positions in the attribute's variant and must agree with what attribute_kind
    // reports; std::get throws on a mismatch.
    switch (view.kind) {
    case AttributeKind::Text: view.text = std::get<0>(v.value); break;
    case AttributeKind::Integer: view.integer = std::get<1>(v.value); break;
    case AttributeKind::Real: view.real = std::get<2>(v.value); break;
    case AttributeKind::Boolean: view.boolean = std::get<3>(v.value); break;
    case AttributeKind::List: view.list = &std::get<4>(v.value); break;
    case AttributeKind::Other: view.text = std::get<5>(v.value).text; break;
    }
    return view;
}

// The kind needs no setting, as a fresh view is already Text.
ValueView text_view(std::string_view text)
{
    ValueView v;
    v.text = text;
    return v;
}
ValueView real_view(double real)
{
    ValueView v;
    v.kind = AttributeKind::Real;
    v.real = real;
    return v;
}
ValueView boolean_view(bool b)
{
    ValueView v;
    v.kind = AttributeKind::Boolean;
    v.boolean = b;
    return v;
}

// The value's text form (lists never reach here); `scratch` holds a made text.
std::string_view value_to_text(const ValueView& v, std::string& scratch)
{
    switch (v.kind) {
    case AttributeKind::Text:
    case AttributeKind::Other: return v.text;
    // The append calls add to what is there, hence the clear. The returned view is good only until
    // the next conversion into the same scratch or a change to it.
    case AttributeKind::Integer: scratch.clear(); append_number(scratch, v.integer); return scratch;
    case AttributeKind::Real: scratch.clear(); append_shortest_decimal(scratch, v.real); return scratch;
    case AttributeKind::Boolean: return v.boolean ? "true" : "false";
    case AttributeKind::List: return {};
    }
    return {};
}

// Text counts when it reads as a number after trimming. Booleans, lists and Other values have no
// number, so an ordering test on them fails.
std::optional<double> value_as_number(const ValueView& v)
{
    switch (v.kind) {
    case AttributeKind::Real: return v.real;
    case AttributeKind::Integer: return static_cast<double>(v.integer);
    case AttributeKind::Text: return read_float_text(trim_unicode_white_space(v.text));
    default: return std::nullopt;
    }
}

// Text such as " True " reads as true, while numbers are not taken as booleans: an integer 1 gives
// nothing.
std::optional<bool> value_as_boolean(const ValueView& v)
{
    if (v.kind == AttributeKind::Boolean) return v.boolean;
    if (v.kind != AttributeKind::Text) return std::nullopt;
    const std::string_view t = trim_unicode_white_space(v.text);
    if (ascii_equal_ignoring_case(t, "true")) return true;
    if (ascii_equal_ignoring_case(t, "false")) return false;
    return std::nullopt;
}

// With a NaN on either side only NotEqual holds, as usual for floating point.
bool ordered(QueryCompareOp op, double a, double b)
{
    switch (op) {
    case QueryCompareOp::Equal: return a == b;
    case QueryCompareOp::NotEqual: return a != b;
    case QueryCompareOp::Less: return a < b;
    case QueryCompareOp::LessEqual: return a <= b;
    case QueryCompareOp::Greater: return a > b;
    case QueryCompareOp::GreaterEqual: return a >= b;
    }
    return false;
}

// Refers to the query and the nodes without copying them, so both must outlive it. The link arrays
// are ready after construction; depths and tables are filled by run().
class Evaluator {
public:
    Evaluator(const Query& query, std::span<const SceneNode> nodes)
        : query_(query), nodes_(nodes), parents_(parent_links(nodes)), targets_(instance_links(nodes))
    {
    }

    std::vector<NodeIndex> run()
    {
        // Depths come before the tables, because the operand of a relation may itself test the
        // depth of a node.
        depths_ = depths_from_links(nodes_, parents_);
        build_tables(query_.root);
        std::vector<NodeIndex> selected;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            // Numbering starts afresh for each node, so the first relation met is table 0 every
            // time.
            std::size_t counter = 0;
            if (eval(query_.root, i, counter)) selected.push_back(i);
        }
        return selected;
    }

private:
    // Numbers relations outer before inner and left to right. For Within(Has(A)) and ChildOf(B),
    // Within gets table 0, Has table 1 and ChildOf table 2.
    void build_tables(const QueryExpr& e)
    {
        if (const auto* chain = std::get_if<QueryOr>(&e.node)) {
            for (const QueryExpr& operand : chain->operands) build_tables(operand);
        } else if (const auto* chain = std::get_if<QueryAnd>(&e.node)) {
            for (const QueryExpr& operand : chain->operands) build_tables(operand);
        } else if (const auto* negation = std::get_if<QueryNot>(&e.node)) {
            build_tables(*negation->operand);
        } else if (const auto* relation = std::get_if<QueryRelationTest>(&e.node)) {
            const std::size_t k = tables_.size();
            // The slot is taken before the operand is visited, which gives this relation k and the
            // nested ones k + 1 onwards. It stays empty until the operand's own tables are
            // complete.
            tables_.emplace_back();
            build_tables(*relation->operand);
            std::vector<std::uint8_t> satisfied(nodes_.size());
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                // Evaluation of the operand starts at its first nested relation, not at this one.
                std::size_t counter = k + 1;
                satisfied[i] = eval(*relation->operand, i, counter);
            }
            // The slot is reached by index again, since building the operand may have grown and
            // moved the outer vector.
            tables_[k] = fill_table(relation->relation, satisfied);
        }
    }

    // `sat` says which nodes meet the operand; the result says which nodes stand in the relation
    // to such a node.
    std::vector<std::uint8_t> fill_table(QueryRelation relation, const std::vector<std::uint8_t>& sat) const
    {
        const std::size_t n = nodes_.size();
        std::vector<std::uint8_t> table(n, 0);
        switch (relation) {
        case QueryRelation::Within:
            return solve_up_the_tree<std::uint8_t>(
                parents_, [](std::size_t) { return std::uint8_t{0}; },
                [&](std::size_t node, std::uint8_t above) {
                    // Looks at the parent, not at the node itself, so a node is not within itself
                    // unless a cycle leads back to it. In a chain 0, 1, 2 where only node 0 is
                    // satisfied, the flags are 0, 1, 1.
                    return static_cast<std::uint8_t>(above || sat[parents_[node]]);
                },
                [&](std::span<const std::size_t> cycle) {
                    // Going round, every node of a cycle is a proper ancestor of each.
                    for (const std::size_t c : cycle)
                        if (sat[c]) return std::uint8_t{1};
                    return std::uint8_t{0};
                });
        case QueryRelation::ChildOf:
            for (std::size_t i = 0; i < n; ++i) table[i] = parents_[i] != kNone && sat[parents_[i]];
            break;
        case QueryRelation::Has:
            for (std::size_t i = 0; i < n; ++i) {
                if (!sat[i]) continue;
                // Marks the ancestors of a satisfied node and stops at one already marked, because
                // everything above it was marked then. That keeps the work linear and also ends
                // the walk on a cycle. In a chain 0, 1, 2, 3 with node 2 satisfied, 1 and 0 are
                // marked; a satisfied node 3 then adds only 2.
                for (std::size_t j = parents_[i]; j != kNone && !table[j]; j = parents_[j]) table[j] = 1;
            }
            break;
        case QueryRelation::HasChild:
            for (std::size_t i = 0; i < n; ++i)
                if (sat[i] && parents_[i] != kNone) table[parents_[i]] = 1;
            break;
        case QueryRelation::InstanceOf:
            for (std::size_t i = 0; i < n; ++i) table[i] = targets_[i] != kNone && sat[targets_[i]];
            break;
        case QueryRelation::InstancedBy:
            // Here the instance is the satisfied node and its target gets the mark, the reverse of
            // InstanceOf.
            for (std::size_t i = 0; i < n; ++i)
                if (sat[i] && targets_[i] != kNone) table[targets_[i]] = 1;
            break;
        }
        return table;
    }

    // The number of tables a subtree occupies, nested relations included: Within(Has(A)) gives 2.
    static std::size_t count_relations(const QueryExpr& e)
    {
        if (const auto* chain = std::get_if<QueryOr>(&e.node)) {
            std::size_t count = 0;
            for (const QueryExpr& operand : chain->operands) count += count_relations(operand);
            return count;
        }
        if (const auto* chain = std::get_if<QueryAnd>(&e.node)) {
            std::size_t count = 0;
            for (const QueryExpr& operand : chain->operands) count += count_relations(operand);
            return count;
        }
        if (const auto* negation = std::get_if<QueryNot>(&e.node)) return count_relations(*negation->operand);
        if (const auto* relation = std::get_if<QueryRelationTest>(&e.node))
            return 1 + count_relations(*relation->operand);
        return 0;
    }

    // `counter` is the number of the next relation to be met. On return it has moved on by
    // count_relations(e), whatever the outcome, and every case must keep to that. The case numbers
    // follow the order of alternatives in QueryExpr::node.
    bool eval(const QueryExpr& e, std::size_t i, std::size_t& counter)
    {
        switch (e.node.index()) {
        case 0: {
            bool any = false;
            // Deliberately without short circuit: a skipped operand would not count its relations.
            // In (Within(A) or Has(B)) and ChildOf(C), leaving out Has when Within holds would
            // make ChildOf read table 1 instead of 2.
            for (const QueryExpr& operand : std::get<QueryOr>(e.node).operands) any |= eval(operand, i, counter);
            return any;
        }
        case 1: {
            bool all = true;
            // No short circuit here either, for the same count.
            for (const QueryExpr& operand : std::get<QueryAnd>(e.node).operands) all &= eval(operand, i, counter);
            return all;
        }
        case 2: return !eval(*std::get<QueryNot>(e.node).operand, i, counter);
        case 3: return std::get<QueryConstant>(e.node).value;
        case 4: {
            const std::size_t k = counter++;
            // The operand was already evaluated for all nodes while table k was built, so it is
            // not entered again; its relations are only stepped over. With k = 0 and one nested
            // relation the counter ends at 2.
            counter += count_relations(*std::get<QueryRelationTest>(e.node).operand);
            return tables_[k][i] != 0;
        }
        default: return test(std::get<QueryTest>(e.node), nodes_[i], i);
        }
    }

    bool test(const QueryTest& t, const SceneNode& node, std::size_t i)
    {
        if (const auto* field = std::get_if<QueryNodeField>(&t.field)) {
            // A flag field written alone asks for its value, so `visible` fails on a hidden node.
            // The other fields written alone hold for every node, even with an empty name.
            const bool exists = std::holds_alternative<QueryExists>(t.predicate);
            switch (*field) {
            case QueryNodeField::Class: return compare(text_view(node.kind), t.predicate);
            case QueryNodeField::Name: return compare(text_view(node.name), t.predicate);
            case QueryNodeField::Id: return compare(text_view(node.id), t.predicate);
            case QueryNodeField::Visible: return exists ? node.visible : compare(boolean_view(node.visible), t.predicate);
            case QueryNodeField::Geometry:
                return exists ? node.has_geometry : compare(boolean_view(node.has_geometry), t.predicate);
            case QueryNodeField::Instanced: {
                const bool instanced = node.instance_of.has_value();
                return exists ? instanced : compare(boolean_view(instanced), t.predicate);
            }
            // Compares the key stored in the node, not its position i in the table.
            case QueryNodeField::Index: return compare(real_view(static_cast<double>(node.key)), t.predicate);
            case QueryNodeField::Depth: return compare(real_view(static_cast<double>(depths_[i])), t.predicate);
            case QueryNodeField::Children:
                return compare(real_view(static_cast<double>(node.children.size())), t.predicate);
            }
            return false;
        }
        if (const auto* property = std::get_if<QueryProperty>(&t.field)) {
            // The first attribute of that name decides; a later one with the same name is not
            // looked at.
            for (const Attribute& a : node.attributes)
                if (text_eq_ignore_case(a.name, property->name)) return compare(view_of(a.value), t.predicate);
            // A missing property fails every predicate, NotEqual included.
            return false;
        }
        // The any-property field supports only the existence test, which needs at least one
        // attribute.
        return std::holds_alternative<QueryExists>(t.predicate) && !node.attributes.empty();
    }

    // compare_value: a list matches when one of its items does, nested lists
    // walked without recursion.
    bool compare(const ValueView& v, const QueryPredicate& p)
    {
        // Mere existence is settled before the value is looked at, so an empty list exists
        // although it matches nothing else.
        if (std::holds_alternative<QueryExists>(p)) return true;
        if (v.kind != AttributeKind::List) return compare_scalar(v, p);
        struct Open {
            const std::vector<AttributeValue>* items;
            std::size_t next;
        };
        // An explicit stack of lists still being read: [1, [2, 3], 4] is visited as 1, 2, 3, 4.
        // Since one matching item is enough, [1, 2] satisfies both == 1 and != 1.
        std::vector<Open> open{{v.list, 0}};
        while (!open.empty()) {
            Open& top = open.back();
            if (top.next == top.items->size()) {
                open.pop_back();
                continue;
            }
            // `next` moves on before a nested list is pushed, because the push may reallocate the
            // stack and leave `top` dangling.
            const AttributeValue& item = (*top.items)[top.next++];
            if (attribute_kind(item) == AttributeKind::List)
                open.push_back({&std::get<4>(item.value), 0});
            else if (compare_scalar(view_of(item), p))
                return true;
        }
        return false;
    }

    bool compare_scalar(const ValueView& v, const QueryPredicate& p)
    {
        if (const auto* c = std::get_if<QueryCompare>(&p)) return compare_with(v, c->op, c->value);
        if (const auto* list = std::get_if<QueryIn>(&p)) {
            for (const QueryValue& value : list->values)
                if (compare_with(v, QueryCompareOp::Equal, value)) return true;
            return false;
        }
        // Patterns search the text form, so numbers and booleans can be matched as well; a true
        // value is searched as "true".
        if (const auto* match = std::get_if<QueryMatch>(&p))
            return query_.patterns[match->pattern].search(value_to_text(v, scratch_));
        return true;
    }

    // The literal's type decides how the node's value is read. A value that cannot be read as a
    // boolean or number fails against such a literal under every operator, NotEqual too.
    bool compare_with(const ValueView& v, QueryCompareOp op, const QueryValue& literal)
    {
        if (const bool* b = std::get_if<bool>(&literal)) {
            const std::optional<bool> mine = value_as_boolean(v);
            if (!mine) return false;
            if (op == QueryCompareOp::Equal) return *mine == *b;
            if (op == QueryCompareOp::NotEqual) return *mine != *b;
            // Booleans have no order, so the remaining operators fail.
            return false;
        }
        if (const double* x = std::get_if<double>(&literal)) {
            const std::optional<double> mine = value_as_number(v);
            return mine && ordered(op, *mine, *x);
        }
        const std::string& s = std::get<std::string>(literal);
        // Equality with a text literal compares text forms, ignoring letter case: an integer 5
        // equals '5' but not '5.0'.
        if (op == QueryCompareOp::Equal || op == QueryCompareOp::NotEqual)
            return text_eq_ignore_case(value_to_text(v, scratch_), s) == (op == QueryCompareOp::Equal);
        // Ordering against a text literal is numeric and needs a number on both sides: the text
        // "10" is greater than '9', and 'abc' is neither less nor greater.
        const std::optional<double> mine = value_as_number(v);
        if (!mine) return false;
        const std::optional<double> theirs = read_float_text(trim_unicode_white_space(s));
        return theirs && ordered(op, *mine, *theirs);
    }

    const Query& query_;
    std::span<const SceneNode> nodes_;
    std::vector<std::size_t> parents_;
    std::vector<std::size_t> targets_;
    std::vector<std::uint64_t> depths_;
    // Indexed by relation number, then by node position; nonzero means the relation holds.
    std::vector<std::vector<std::uint8_t>> tables_;
    // Shared by all text conversions, so only one converted text may be in use at a time.
    std::string scratch_;
};

}  // namespace

// Gives the same depths that the query's Depth field compares, so the two cannot drift apart.
std::vector<std::uint64_t> node_depths(std::span<const SceneNode> nodes)
{
    return depths_from_links(nodes, parent_links(nodes));
}

// The result holds positions in `nodes`, ascending and without duplicates.
std::vector<NodeIndex> evaluate_query(const Query& query, std::span<const SceneNode> nodes)
{
    return Evaluator(query, nodes).run();
}

}  // namespace morvalden
