/*
 * Parses a small document, reads a number inside it and requires the compact dump to equal the
 * input.
 */
#include <nlohmann/json.hpp>

#include "check.hpp"

int main() {
  const auto value = nlohmann::json::parse(R"({"a":[1,2.5,"x"]})");
  CHECK(value["a"][1].get<double>() == 2.5);
  CHECK(value.dump() == R"({"a":[1,2.5,"x"]})");
  std::printf("nlohmann-json %d.%d.%d\n", NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
              NLOHMANN_JSON_VERSION_PATCH);
}
