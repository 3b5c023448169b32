#pragma once
// The IGES reader as the format registry sees it: one read turns the file's
// bytes into a flat list of nodes, one per independent entity used as
// geometry. Curves are drawn at read time; surfaces mesh, estimate their
// triangles, draw their isocurves and hand out one-face B-reps on request,
// possibly from several threads at once, each built once per node.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "document/registry/reader.h"
#include "document/scene_model/scene_model_scene.h"
#include "iges_reader/iges_file.h"

namespace morvalden {

// The node tree of the file with its geometry behind the shared model record,
// or a ParsingError with the first failure's message.
ReadResult read_iges_document(ByteSpan bytes);

// The node colour of an entity's colour number: 1-8 the standard colours, a
// negative number a colour definition (314) whose three components (percent)
// are clamped to [0, 1] with NaN read as 0; none otherwise.
std::optional<Color4f> iges_entity_colour(const IgesFile& file, std::int64_t colour_number);

// The model an IGES read hands out: the shared record's answers, plus how
// often each node's B-rep was built (once at most).
class IgesScene final : public SceneModelScene {
public:
    IgesScene(SceneModel model, std::vector<std::shared_ptr<const std::atomic<std::uint32_t>>> brep_builds)
        : SceneModelScene(std::move(model)), brep_builds_(std::move(brep_builds))
    {
    }

    std::uint32_t brep_builds(NodeIndex n) const noexcept
    {
        return n < brep_builds_.size() && brep_builds_[n] ? brep_builds_[n]->load() : 0;
    }

    const std::vector<Vec3>* points(NodeIndex) const override { return nullptr; }
    std::vector<std::string> geometry_diagnostics() const override { return {}; }

private:
    std::vector<std::shared_ptr<const std::atomic<std::uint32_t>>> brep_builds_;
};

// Every read operation passes the bytes alone: the file carries its own unit,
// and nothing in the read settings or the cancel flag applies to it.
class IgesReader final : public Reader {
public:
    ReadResult read(ByteSpan bytes) const override { return read_iges_document(bytes); }
    std::string_view format_name() const override { return "IGES"; }
};

}  // namespace morvalden
