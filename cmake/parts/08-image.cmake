# Image module: packed DIBs (CDib, quarter turns, BMP files) and the TIFF and JPEG codecs; its
# tests, fuzz target and benchmark, and the image files they read (made at build time).
file(GLOB TALVO_IMAGE_SOURCES CONFIGURE_DEPENDS ${TALVO_SOURCE}/device/image/*.cpp)
talvo_portable_library(talvo_image SOURCES ${TALVO_IMAGE_SOURCES} LIBS talvo_codecs talvo_support talvo_platform)

# The vector kernels of the quarter turns, one file per instruction set, each compiled for its own
# set (the rest of the module keeps the build's baseline; i686's does not include SSE2).
# dib_rotate.cpp calls a kernel only after checking that the processor has its set. Elsewhere
# (another compiler or processor) those files compile to nothing and the plain code does every turn.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x86|i[3-6]86)$")
  set(rotate ${TALVO_SOURCE}/device/image/dib_rotate)
  set_source_files_properties(${rotate}.cpp ${rotate}_sse2.cpp ${rotate}_avx2.cpp ${rotate}_gfni.cpp
                              ${rotate}_avx512.cpp PROPERTIES COMPILE_DEFINITIONS TALVO_ROTATE_X86=1)
  set_source_files_properties(${rotate}_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(${rotate}_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${rotate}_gfni.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mgfni")
  set_source_files_properties(${rotate}_avx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vbmi")
endif()

# Test pages of every kind the loader reads, their expected pixels, refused files, fuzzer seeds and
# the A4 pages of the benchmark: tests/fixtures/make_image_fixtures.py with libtiff's and
# libjpeg-turbo's tools.
find_program(TALVO_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TALVO_SYSTEM_PYTHON)
  find_program(TALVO_SYSTEM_PYTHON NAMES python3)
endif()
set(TALVO_IMAGE_FIXTURES ${CMAKE_BINARY_DIR}/image-fixtures)
set(image_fixture_script ${CMAKE_SOURCE_DIR}/tests/fixtures/make_image_fixtures.py)
set(image_pages_script ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py)
add_custom_command(
  OUTPUT ${TALVO_IMAGE_FIXTURES}/fixtures.stamp
  COMMAND ${TALVO_SYSTEM_PYTHON} ${image_fixture_script} --out ${TALVO_IMAGE_FIXTURES}
          --pages-script ${image_pages_script} --a4 --stamp ${TALVO_IMAGE_FIXTURES}/fixtures.stamp
  DEPENDS ${image_fixture_script} ${image_pages_script}
  COMMENT "Making image fixtures in ${TALVO_IMAGE_FIXTURES}"
  VERBATIM)
add_custom_target(image_fixtures DEPENDS ${TALVO_IMAGE_FIXTURES}/fixtures.stamp)

set(TALVO_IMAGE_TESTS ${CMAKE_SOURCE_DIR}/tests/unit/device)
talvo_test(test_image
  SOURCES
    ${TALVO_IMAGE_TESTS}/dib_test.cpp
    ${TALVO_IMAGE_TESTS}/dib_rotate_test.cpp
    ${TALVO_IMAGE_TESTS}/dib_reserve_test.cpp
    ${TALVO_IMAGE_TESTS}/image_codec_test.cpp
    ${TALVO_IMAGE_TESTS}/file_read_test.cpp
  LIBS talvo_image)
if(TARGET test_image)
  add_dependencies(test_image image_fixtures)
  target_compile_definitions(test_image PRIVATE TALVO_IMAGE_FIXTURES="${TALVO_IMAGE_FIXTURES}")
endif()

# Fuzz target: every file a scanner may deliver, as TIFF and as JPEG.
talvo_fuzz(fuzz_image_loader SOURCES ${CMAKE_SOURCE_DIR}/fuzz/image_loader_fuzz.cpp LIBS talvo_image)
if(TALVO_FUZZ)
  add_dependencies(fuzz_image_loader image_fixtures)
  # New inputs go to the build folder; the seeds are only read.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/image_loader)
  add_test(NAME fuzz_image_loader
           COMMAND fuzz_image_loader -max_total_time=30 -max_len=65536 -rss_limit_mb=2048
                   ${CMAKE_BINARY_DIR}/fuzz-corpus/image_loader ${TALVO_IMAGE_FIXTURES}/seeds)
  set_tests_properties(fuzz_image_loader PROPERTIES TIMEOUT 120)
endif()

# Benchmark: quarter turns against memcpy, loading against libjpeg-turbo and libtiff decoding in
# this process (bench/reference_decode.h) (native).
if(NOT TALVO_WINDOWS AND NOT TALVO_FUZZ AND benchmark_FOUND)
  add_executable(image_bench ${CMAKE_SOURCE_DIR}/bench/image_bench.cpp)
  target_link_libraries(image_bench PRIVATE talvo_image benchmark::benchmark)
  add_dependencies(image_bench image_fixtures)
  add_custom_target(bench_image
    COMMAND image_bench --fixtures ${TALVO_IMAGE_FIXTURES}/a4
    DEPENDS image_bench
    USES_TERMINAL)
endif()

# Decode time of this build's reader, step by step (the Windows build runs it under Wine; see
# bench/scan_latency.py, which sets it beside the in-process yardstick of the same run).
if(NOT TALVO_FUZZ)
  add_executable(decode_bench ${CMAKE_SOURCE_DIR}/bench/decode_bench.cpp)
  target_link_libraries(decode_bench PRIVATE talvo_image)
  target_include_directories(decode_bench PRIVATE ${TALVO_SOURCE})
  # The in-process yardstick of the decoding figures: libjpeg-turbo and libtiff alone decoding
  # into a plain buffer, and a fresh page-sized block (the Windows build for the figures under Wine).
  add_executable(reference_decode ${CMAKE_SOURCE_DIR}/bench/reference_decode.cpp)
  target_link_libraries(reference_decode PRIVATE talvo_codecs)
endif()
