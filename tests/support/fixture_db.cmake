# The fixture-database builder and the demo pickup point: used by the tests, the benchmarks and tools/make_demo_db, so it is
# defined whenever any of them is built.
add_library(velkano_fixture_db STATIC
  "${CMAKE_CURRENT_LIST_DIR}/fixture_db.h"
  "${CMAKE_CURRENT_LIST_DIR}/fixture_db.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fixture_db_populate.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/demo_db.h"
  "${CMAKE_CURRENT_LIST_DIR}/demo_db.cpp")
velkano_target_defaults(velkano_fixture_db)
target_link_libraries(velkano_fixture_db PUBLIC velkano_core)
target_include_directories(velkano_fixture_db PUBLIC "${PROJECT_SOURCE_DIR}")

# RU Zadar's writer as a process of its own, committing a working point's writes beside a reader
# (the tests and the benchmark of reads of the live file).
add_executable(velkano_live_writer_probe "${CMAKE_CURRENT_LIST_DIR}/live_writer_probe.cpp")
velkano_target_defaults(velkano_live_writer_probe)
target_link_libraries(velkano_live_writer_probe PRIVATE velkano_fixture_db velkano_core)
set(VELKANO_LIVE_WRITER_PROBE "$<TARGET_FILE:velkano_live_writer_probe>")
