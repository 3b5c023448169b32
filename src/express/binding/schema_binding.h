#pragma once
// Binding a parsed exchange file to its EXPRESS schema: first by the names its
// FILE_SCHEMA header declares (exactly, then by schema family), then, when
// none of them is registered, by how many of its instances a registered schema
// knows. Binding then expands the short entity names the schema does not know
// and stores, per entity name with instances, the attribute names that the
// instance queries match.
//
// All work is per entity name, never per instance, so binding time does not
// grow with the number of instances.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "express/express_schema.h"
#include "express/registry/schema_registry.h"
#include "step_file/step_load_error.h"
#include "step_file/step_model.h"

namespace morvalden {

// The compiled schema as the instance store holds it.
class BoundExpressSchema final : public BoundSchema {
public:
    explicit BoundExpressSchema(std::shared_ptr<const ExpressSchema> schema) : schema_(std::move(schema)) {}
    std::vector<std::string> direct_subtypes(std::string_view entity) const override;
    const std::shared_ptr<const ExpressSchema>& schema() const noexcept { return schema_; }

private:
    std::shared_ptr<const ExpressSchema> schema_;
};

// The compiled schema a model is bound to, or null.
const ExpressSchema* bound_express_schema(const StepModel& model) noexcept;

enum class SchemaMatchPass { Exact, Family, Coverage };

struct SchemaBindResult {
    std::optional<StepLoadError> error;    // NoSchema with the FILE_SCHEMA names; the model unchanged
    std::optional<SchemaMatchPass> pass;   // how the schema was found, on success
    // "schema {name}: {why}" for each registered schema that was consulted and
    // could not be compiled, so that a broken host schema is not mistaken for
    // a missing one.
    std::vector<std::string> diagnostics;
};

SchemaBindResult bind_schema(StepModel& model, const SchemaRegistry& registry);

struct SchemaMatch {
    std::string name;
    std::shared_ptr<const ExpressSchema> schema;
    SchemaMatchPass pass = SchemaMatchPass::Exact;
};

// The FILE_SCHEMA passes (exact, then family); `diagnostics` as above.
std::optional<SchemaMatch> match_file_schema(const SchemaRegistry& registry, const std::vector<std::string>& names,
                                             std::vector<std::string>* diagnostics = nullptr);

// The text before the first "{", without white space and full stops at either end.
std::string_view file_schema_base_name(std::string_view name);
// The name without its trailing _RCn, _ADDn and _TCn parts: IFC4X3_ADD2 -> IFC4X3.
std::string_view schema_family_name(std::string_view name);
// Names that are not release candidates first, then descending byte order.
bool prefer_schema_candidate(std::string_view first, std::string_view second);

// The long entity name of an ISO 10303 short name (any ASCII case), or none.
std::optional<std::string_view> long_entity_name(std::string_view short_name);

}  // namespace morvalden
