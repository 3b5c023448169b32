/*
 * Assembles the document from a loaded scene and manages the storage behind what the host is
 * given. Per-node cells are made on first access without a lock, while proxy mesh cells and
 * diagnostic texts are guarded by a mutex. In each case the stored object stays at a fixed
 * address, so references and pointers outlast the call that returned them.
 */
#include "capi/document/document.h"

#include <utility>

#include "core/error.h"

namespace morvalden {

HostCellTable::HostCellTable(std::size_t count)
    : count_(count), slots_(count ? std::make_unique<std::atomic<HostNodeCells*>[]>(count) : nullptr)
{
}

HostCellTable::~HostCellTable()
{
    // Slots of nodes nobody asked for are still null, and deleting null does nothing.
    for (std::size_t i = 0; i < count_; ++i) delete slots_[i].load(std::memory_order_acquire);
}

HostNodeCells& HostCellTable::at(std::size_t i) const
{
    check_index(i, count_, "host cells");
    HostNodeCells* cells = slots_[i].load(std::memory_order_acquire);
    if (cells) return *cells;
    auto fresh = std::make_unique<HostNodeCells>();
    // Only one thread can replace the null. The loser's exchange fails and loads the winner's
    // pointer into cells, and its own fresh object is freed by the unique_ptr.
    if (slots_[i].compare_exchange_strong(cells, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh.release();
    return *cells;  // another thread made them first
}

const OnceCell<HostMesh>& ProxyMeshCells::cell(std::uint32_t cells_per_side) const
{
    const std::lock_guard guard(lock_);
    std::unique_ptr<OnceCell<HostMesh>>& slot = cells_[cells_per_side];
    if (!slot) slot = std::make_unique<OnceCell<HostMesh>>();
    // The reference remains valid after the lock is released, since the map holds a pointer to the
    // cell and entries are never removed.
    return *slot;
}

std::uint32_t GeometryDiagnostics::refresh(const Scene& scene) const
{
    // The model is asked before the lock is taken, so at() does not wait for it.
    const std::vector<std::string> fresh = scene.geometry_diagnostics();
    const std::lock_guard guard(lock_);
    std::vector<const char*> list;
    list.reserve(fresh.size());
    // insert returns the existing element for a text already held, and set elements never move, so
    // repeated refreshes yield the same pointer.
    for (const std::string& text : fresh) list.push_back(texts_.insert(c_string_text(text)).first->c_str());
    current_ = std::move(list);
    return static_cast<std::uint32_t>(current_.size() > UINT32_MAX ? UINT32_MAX : current_.size());
}

const char* GeometryDiagnostics::at(std::size_t position) const
{
    const std::lock_guard guard(lock_);
    return position < current_.size() ? current_[position] : nullptr;
}

std::string c_string_text(std::string_view text)
{
    // Without a NUL, find gives npos and substr keeps the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

std::unique_ptr<Document> build_document(LoadedScene loaded, const Convention& convention,
                                         std::optional<std::string_view> source_name)
{
    if (!loaded.scene) fail("the reader returned no model");
    const std::size_t n = loaded.nodes.size();
    auto doc = std::make_unique<Document>(n);
    doc->instance_targets.assign(n, 0);
    for (const SceneNode& node : loaded.nodes)
        if (node.instance_of && *node.instance_of < n) doc->instance_targets[*node.instance_of] = 1;
    // Has to run before the nodes and roots are moved out of loaded below.
    doc->placements = collect_placements(loaded.nodes, loaded.roots);
    if (source_name && source_name->find('\0') == std::string_view::npos) doc->source_name = std::string(*source_name);
    if (!loaded.diagnostics.empty())
        doc->diagnostic_texts = std::make_unique<OnceCell<std::string>[]>(loaded.diagnostics.size());
    doc->model_attributes = std::move(loaded.model_attributes);
    doc->nodes = std::move(loaded.nodes);
    doc->roots = std::move(loaded.roots);
    doc->diagnostics = std::move(loaded.diagnostics);
    doc->scene = std::move(loaded.scene);
    doc->metres_per_unit = loaded.metres_per_unit;
    doc->convention = convention;
    return doc;
}

std::optional<NodeIndex> resolve_node(const Document& doc, NodeIndex node) noexcept
{
    if (node >= doc.nodes.size()) return std::nullopt;
    const SceneNode& n = doc.nodes[node];
    if (n.has_geometry) return node;
    if (n.instance_of && *n.instance_of < doc.nodes.size() && doc.nodes[*n.instance_of].has_geometry)
        return *n.instance_of;
    return std::nullopt;
}

}  // namespace morvalden
