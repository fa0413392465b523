# The triplet storm: sequences of triplets of every kind through the entry point, with the state,
# result and global memory checks after every call (fuzz build only).
talvo_fuzz(fuzz_triplet_storm SOURCES ${CMAKE_SOURCE_DIR}/fuzz/triplet_storm_fuzz.cpp LIBS talvo_core)
if(TALVO_FUZZ)
  target_include_directories(fuzz_triplet_storm PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # New inputs go to the build's corpus; the seeds in the source tree are only read.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz_triplet_storm_corpus)
  add_test(NAME fuzz_triplet_storm
    COMMAND fuzz_triplet_storm -max_total_time=30 -rss_limit_mb=2048 -max_len=4096
            -dict=${CMAKE_SOURCE_DIR}/fuzz/triplet_storm.dict
            ${CMAKE_BINARY_DIR}/fuzz_triplet_storm_corpus ${CMAKE_SOURCE_DIR}/fuzz/triplet_storm_seeds)
  set_tests_properties(fuzz_triplet_storm PROPERTIES TIMEOUT 120)
endif()
