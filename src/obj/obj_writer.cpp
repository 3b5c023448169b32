/*
 * Streams one mesh through the OBJ builder into a sink, then writes whatever the builder still
 * holds.
 */
#include "obj/obj_writer.h"

#include "obj/obj_builder.h"

namespace morvalden {

std::optional<WriteError> write_obj(const ObjWriter&, const TriangleMesh& mesh, ByteSink& sink)
{
    ObjBuilder builder = new_obj_builder(false);
    builder.sink = &sink;
    builder.obj.reserve(std::size_t{1} << 17);
    write_obj_object(builder, "mesh", mesh, Transform{}, std::nullopt);
    // The tail goes out only after every earlier chunk succeeded; otherwise the first error is the
    // one reported.
    if (!builder.sink_error) builder.sink_error = sink.write(std::string_view(builder.obj));
    if (builder.sink_error) return WriteError{builder.sink_error, {}};
    return std::nullopt;
}

std::optional<WriteError> ObjWriter::write_mesh(const TriangleMesh& mesh, ByteSink& sink) const
{
    return write_obj(*this, mesh, sink);
}

}  // namespace morvalden
