# What the tests, the fuzz targets and the benchmarks share, built once for all of them.

set(DOZU_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH "Benchmark corpus folder")

# The reference codec: a second encoder and decoder written as plainly as possible, and the
# stream writer that lays token streams out for it and for the tests. It needs the codec's
# headers only, so a program can stand one of its functions in for the product's.
add_library(dozu_reference STATIC
  tests/support/oracle_encoder.cpp
  tests/support/oracle_decoder.cpp
  tests/support/stream_writer.cpp)
target_include_directories(dozu_reference PUBLIC ${PROJECT_SOURCE_DIR})

# The fixtures table, generated inputs, guarded buffers, containers, the corpus, process runs.
add_library(dozu_test_support STATIC
  tests/support/test_support.cpp
  tests/support/bytes.cpp
  tests/support/fixtures.cpp
  tests/support/generators.cpp
  tests/support/guarded_block.cpp
  tests/support/decoder_paths.cpp
  tests/support/decoder_streams.cpp
  tests/support/piece_sizes.cpp
  tests/support/feed_encoder.cpp)
target_include_directories(dozu_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(dozu_test_support PUBLIC DOZU_CORPUS_DIR="${DOZU_CORPUS_DIR}")
target_link_libraries(dozu_test_support PUBLIC dozu_builtin dozu_reference)
