/*
 * Holds one constant row per built-in schema and hands the whole table out as a read-only view, so
 * callers read names and expected counts without a copy or any set-up at run time.
 */
#include "express/builtin_schema_table.h"

#include <array>

namespace morvalden {
namespace {

// The last three values of a row are entities, types and blob bytes, all plain numbers, so
// swapping two still compiles. The IFC4 row, for example, expects 776 entities and 397 types.
constexpr std::array<BuiltinSchemaRow, 18> kRows = {{
    {"dimensional_inspection_schema", "10303-219-AIM-long.exp", 352, 83, 16566},
    {"lifecycle_integration_schema", "15926-0002-lifecycle_integration.exp", 201, 0, 7938},
    {"ap242_managed_model_based_3d_engineering_mim_lf", "AP242.exp", 1726, 370, 97568},
    {"AUTOMOTIVE_DESIGN", "AP214E3_2010.exp", 915, 192, 48788},
    {"engineering_properties_schema", "AP235_TC_engineering_properties_schema_20110222.exp", 606, 164, 34543},
    {"process_planning_schema", "AP240_aim_lf.exp", 494, 98, 23424},
    {"IFC2X3", "IFC2X3_TC1.exp", 653, 327, 63259},
    {"IFC4X3_ADD2", "IFC4X3_ADD2.exp", 876, 436, 81673},
    {"IFC4", "IFC4_ADD2_TC1.exp", 776, 397, 70158},
    {"IFC4X1", "IFC4x1.exp", 801, 400, 71862},
    {"config_control_design", "ap203.exp", 254, 69, 14649},
    {"Ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf", "ap203e2_mim_lf.exp",
     1006, 240, 55210},
    {"ap209_multidisciplinary_analysis_and_design_mim_lf", "ap209_N8334_mim_lf.exp", 2225, 555, 139311},
    {"ap210_electronic_assembly_interconnect_and_packaging_design_mim_lf", "ap210e3_n8232_mim_lf.exp", 2165, 372,
     115486},
    {"plant_spatial_configuration", "ap227.exp", 333, 78, 17662},
    {"integrated_cnc_schema", "ap238-aim-long.exp", 481, 92, 23109},
    {"AP239_PRODUCT_LIFE_CYCLE_SUPPORT_ARM_LF", "ap239_arm_lf.exp", 459, 102, 29669},
    {"pdm_schema", "pdm_schema_12.exp", 210, 76, 13421},
}};

}  // namespace

// The span points at static storage, so it stays valid for the whole run.
std::span<const BuiltinSchemaRow> builtin_schema_rows() noexcept { return kRows; }

}  // namespace morvalden
