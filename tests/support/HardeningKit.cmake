# Fixture files of every layout and the host session that drives the module
# through them; shared by the hardening tests and the fuzzer, which may be
# configured without the test suite.
include_guard(GLOBAL)
if(NOT TARGET tarnpcx_hardening_kit)
    add_library(tarnpcx_hardening_kit STATIC
        ${CMAKE_CURRENT_LIST_DIR}/FixtureKinds.cpp
        ${CMAKE_CURRENT_LIST_DIR}/HostSession.cpp)
    target_include_directories(tarnpcx_hardening_kit PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
    target_link_libraries(tarnpcx_hardening_kit
        PUBLIC tarnpcx_core tarnpcx_hostkit tarnpcx_pcxwriter
        PRIVATE tarnpcx_build_options)
endif()
