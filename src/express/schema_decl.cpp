/*
 * Gives aggregate types value semantics over a uniquely owned element: copies clone the nested
 * type, and equality compares content, not pointers.
 */
#include "express/schema_decl.h"

#include <utility>

namespace morvalden {

AggregateType::AggregateType(AggregateKind k, DataType e) : kind(k), element(std::make_unique<DataType>(std::move(e))) {}

AggregateType::AggregateType(const AggregateType& other)
    : kind(other.kind), element(std::make_unique<DataType>(*other.element))
{
}

AggregateType& AggregateType::operator=(const AggregateType& other)
{
    if (this != &other) {
        kind = other.kind;
        // The clone exists before the old element is released, so `other` may be nested inside it.
        element = std::make_unique<DataType>(*other.element);
    }
    return *this;
}

bool operator==(const AggregateType& a, const AggregateType& b)
{
    return a.kind == b.kind && *a.element == *b.element;
}

}  // namespace morvalden
