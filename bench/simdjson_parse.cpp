// Reference decoder for the decoding benchmark: simdjson's DOM parser, the
// way its documentation shows it. Loads the file, parses it into a DOM and
// prints the number of elements of the first array in the top-level object
// (the customers), so the parse cannot be skipped.
#include <cstdio>

#include <simdjson.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: simdjson_parse FILE\n");
    return 2;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.load(argv[1]).get(doc)) {
    std::fprintf(stderr, "simdjson: %s\n", simdjson::error_message(error));
    return 1;
  }
  std::size_t count = 0;
  simdjson::dom::object top;
  if (doc.get_object().get(top) == simdjson::SUCCESS) {
    for (auto field : top) {
      simdjson::dom::array list;
      if (field.value.get_array().get(list) == simdjson::SUCCESS) {
        for (auto element : list) {
          (void)element;
          count++;
        }
        break;
      }
    }
  }
  std::printf("%zu\n", count);
  return 0;
}
