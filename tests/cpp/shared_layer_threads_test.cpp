// One built layer compiled against from many threads at once gives what one thread gives: the
// layer is read-only after it is built (run under ThreadSanitizer by `make test-tsan`).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compile/pipeline.h"

namespace tessera {
namespace {

const char* kOrders = R"(
name: orders
table: shop.orders
entities:
  - {name: order, type: primary, keys: [id]}
  - {name: customer, type: foreign, keys: [customer_id]}
dimensions:
  - {name: id, type: number, expr: id}
  - {name: customer_id, type: number, expr: customer_id}
  - {name: status, type: string, expr: status}
  - {name: created_at, type: date, expr: created_at}
measures:
  - {name: count, type: count}
  - {name: revenue, type: sum, expr: amount}
  - {name: prior, type: sum, shift: {measure: revenue, by: 1 month}}
)";

const char* kItems = R"(
name: items
table: shop.items
entities:
  - {name: item, type: primary, keys: [id]}
  - {name: order, type: foreign, keys: [order_id]}
dimensions:
  - {name: id, type: number, expr: id}
  - {name: order_id, type: number, expr: order_id}
measures:
  - {name: units, type: sum, expr: quantity}
)";

const char* kCustomers = R"(
name: customers
table: shop.customers
entities:
  - {name: customer, type: primary, keys: [id]}
dimensions:
  - {name: id, type: number, expr: id}
  - {name: region, type: string, expr: region}
measures:
  - {name: headcount, type: count}
)";

const std::vector<std::string> kQuestions = {
    R"({"measures": ["orders.revenue"], "dimensions": ["customers.region"]})",
    R"({"measures": ["orders.revenue", "items.units"], "dimensions": ["customers.region"]})",
    R"({"measures": ["orders.revenue", "customers.headcount"], "dimensions": ["customers.region"],
        "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}]})",
    R"({"measures": ["orders.prior"], "time_dimensions": [{"dimension": "orders.created_at",
        "granularity": "month", "date_range": ["2024-01-01", "2024-06-30"]}]})",
    R"({"measures": ["orders.revenue"], "dimensions": ["orders.status"], "motif": "rank"})",
    R"({"measures": ["orders.nope"]})",
};

std::vector<std::string> answers(const SemanticLayer& layer) {
    std::vector<std::string> out;
    for (Dialect dialect : kAllDialects) {
        for (const std::string& question : kQuestions) {
            auto compiled = compile_query_text(layer, dialect, question);
            out.push_back(compiled ? compiled->sql : "error: " + compiled.error());
        }
    }
    return out;
}

TEST(SharedLayerTest, ThreadsCompilingAgainstOneLayerAgreeWithOneThread) {
    CompileInputs inputs;
    inputs.views = {kOrders, kItems, kCustomers};
    auto layer = build_layer_from_texts(inputs);
    ASSERT_TRUE(layer) << layer.error();
    const std::vector<std::string> expected = answers(*layer);

    std::vector<std::vector<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) seen[t] = answers(*layer);
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<std::string>& answer : seen) EXPECT_EQ(answer, expected);
}

}  // namespace
}  // namespace tessera
