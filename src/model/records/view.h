// Records of the view file format, before (RawView) and after (View) loading.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/boxed.h"
#include "model/records/meta.h"

namespace tessera {

enum class EntityType { Primary, Foreign };

struct Lifespan {
    std::string start;
    std::optional<std::string> end;
    std::optional<std::string> from;
};

struct Entity {
    std::string name;
    EntityType type = EntityType::Primary;
    std::optional<std::string> description;
    std::optional<std::string> key;
    Boxed<std::vector<std::string>> keys;
    Boxed<Lifespan> lifespan;
    Boxed<std::string> inherits_from;
    Boxed<MetaMap> meta;
    std::optional<std::string> parent;

    // `keys` if given, else a one-element list with `key` if given, else empty; views the entity.
    std::span<const std::string> key_list() const;
};

enum class DimensionType { String, Number, Date, Datetime, Boolean, Geo };

struct Dimension {
    std::string name;
    DimensionType type = DimensionType::String;
    std::optional<std::string> description;
    std::string expr;
    Boxed<std::string> original_expr;
    Boxed<std::vector<std::string>> samples;
    Boxed<std::vector<std::string>> synonyms;
    std::optional<bool> primary_key;
    std::optional<bool> sub_query;
    std::optional<bool> segmentable;
    Boxed<std::string> inherits_from;
    Boxed<MetaMap> meta;

    bool is_sub_query() const { return sub_query.value_or(false); }
};

enum class MeasureType { Count, Sum, Average, Min, Max, CountDistinct, CountDistinctApprox, Median, Custom, Number };

struct MeasureFilter {
    std::string expr;
    std::optional<std::string> original_expr;
    std::optional<std::string> description;
};

struct RollingWindow {
    std::optional<std::string> trailing;
    std::optional<std::string> leading;
    std::optional<std::string> offset;
};

enum class ShiftDirection { Prior, Next };

struct Shift {
    std::string measure;
    std::string by;
    ShiftDirection direction = ShiftDirection::Prior;
    std::optional<std::string> comparable_by;
    std::optional<std::string> maturity;
};

enum class DriverDirection { Positive, Negative, Unknown };
enum class DriverStrength { Strong, Moderate, Weak };
enum class DriverConfidence { High, Medium, Low };
enum class DriverForm { Linear, LogLog, LogLinear, LinearLog, Quadratic, Cubic, Sqrt, Inverse, LinearLogQuadratic };

struct Driver {
    std::string measure;
    DriverDirection direction = DriverDirection::Unknown;
    DriverStrength strength = DriverStrength::Moderate;
    DriverConfidence confidence = DriverConfidence::Medium;
    std::optional<double> coefficient;
    std::optional<std::vector<double>> coefficients;
    std::optional<DriverForm> form;
    std::optional<double> intercept;
    std::optional<std::uint64_t> lag;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> refs;
};

// Rarely given keys are Boxed: a measure is read on every call, most without them.
struct Measure {
    std::string name;
    MeasureType type = MeasureType::Count;
    std::optional<std::string> description;
    std::optional<std::string> expr;
    Boxed<std::string> original_expr;
    Boxed<std::vector<MeasureFilter>> filters;
    Boxed<std::vector<std::string>> samples;
    Boxed<std::vector<std::string>> synonyms;
    Boxed<RollingWindow> rolling_window;
    Boxed<std::string> inherits_from;
    Boxed<std::vector<Driver>> drivers;
    Boxed<Shift> shift;
    Boxed<MetaMap> meta;
};

// "count", "sum", ..., "number": how a type is printed in messages and the catalog.
std::string_view measure_type_name(MeasureType type);
std::string_view dimension_type_name(DimensionType type);

struct Segment {
    std::string name;
    std::string expr;
    std::optional<std::string> description;
    Boxed<std::string> inherits_from;
    Boxed<MetaMap> meta;
};

struct RefreshKey {
    enum class Kind { Sql, Every };
    Kind kind = Kind::Sql;
    std::string text;
};

struct PreAggregation {
    std::string name;
    std::vector<std::string> dimensions;
    std::vector<std::string> measures;
    std::optional<std::string> time_dimension;
    std::optional<std::string> granularity;
    std::optional<RefreshKey> refresh_key;
};

// The inherit form of an entity, dimension or measure entry.
struct InheritRef {
    std::string inherits_from;
};

using EntityItem = std::variant<Entity, InheritRef>;
using DimensionItem = std::variant<Dimension, InheritRef>;
using MeasureItem = std::variant<Measure, InheritRef>;

// The keys a view has besides its entity, dimension and measure lists.
struct ViewHeader {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> label;
    std::optional<std::string> datasource;
    std::optional<std::string> dialect;
    std::optional<std::string> table;
    std::optional<std::string> sql;
    std::optional<std::string> extends;  // the base view whose role this view plays
    std::vector<Segment> segments;
    std::vector<PreAggregation> pre_aggregations;
    std::optional<RefreshKey> refresh_key;
    std::optional<MetaMap> meta;
};

struct RawView : ViewHeader {
    std::vector<EntityItem> entities;
    std::vector<DimensionItem> dimensions;
    std::vector<MeasureItem> measures;
};

// The positions of a member list's items sorted by name, the first written first among equal
// names. Positions, not pointers: the index stays valid when the view is moved or copied.
struct MemberIndex {
    std::vector<std::uint32_t> by_name;
};

// A view with every inherit-form entry resolved.
struct View : ViewHeader {
    std::vector<Entity> entities;
    std::vector<Dimension> dimensions;
    std::vector<Measure> measures;

    // The first member of that name, or null. A search of the index once index_members has run
    // on the final lists; a scan of a list the index does not cover (a short list, or one changed
    // after indexing), so a view built by hand needs no index to be right.
    const Dimension* find_dimension(std::string_view name) const;
    const Measure* find_measure(std::string_view name) const;
    const Segment* find_segment(std::string_view name) const;

    // Indexes the dimensions, measures and segments; the loader calls it once the lists are final.
    // Lists shorter than kIndexedFrom are left to the scan, which is as fast there.
    void index_members();
    static constexpr std::size_t kIndexedFrom = 16;

    MemberIndex dimension_index, measure_index, segment_index;
};

}  // namespace tessera
