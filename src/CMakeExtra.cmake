# Logging for the core library (spdlog, compiled form).
find_package(spdlog REQUIRED)
target_link_libraries(tarnwick_core PUBLIC spdlog::spdlog)
