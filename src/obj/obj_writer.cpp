#include "obj/obj_writer.h"

#include "obj/obj_builder.h"

namespace morvalden {

std::optional<WriteError> write_obj(const ObjWriter&, const TriangleMesh& mesh, ByteSink& sink)
{
    ObjBuilder builder = new_obj_builder(false);
    write_obj_object(builder, "mesh", mesh, Transform{}, std::nullopt);
    if (std::error_code error = sink.write(std::string_view(builder.obj))) return WriteError{error, {}};
    return std::nullopt;
}

std::optional<WriteError> ObjWriter::write_mesh(const TriangleMesh& mesh, ByteSink& sink) const
{
    return write_obj(*this, mesh, sink);
}

}  // namespace morvalden
