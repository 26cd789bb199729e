# Debian packages made by CPack's DEB generator from the install rules, split
# the way Debian splits a library and its tool:
#   libtarnpcxrd70    the module in its plug-in folder, the README, the licence
#   libtarnpcxrd-dev  the host interface headers, the CMake package, pkg-config
#   tarnpcx           the tool, its manual and its bash and zsh completion
#   tarnpcx-pixbuf-loader  the GdkPixbuf loader, the DCX MIME type and the
#                     thumbnailer entry (built when gdk-pixbuf's development
#                     files are there)
# Included by packaging/CMakeLists.txt with TARNPCX_DEBIAN_PACKAGES; the
# packages are built by packaging/build-debs.sh.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "Debian packages install under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
find_program(TARNPCX_GZIP gzip REQUIRED)
set(TARNPCX_DEB_MAINTAINER "tarnpcxrd developers <maintainers@tarnpcxrd.example>" CACHE STRING
    "The Maintainer field of the Debian packages")
# A new build of the same sources counts up the Debian revision.
set(TARNPCX_DEB_RELEASE 1 CACHE STRING "The Debian revision of the packages' version")
set(deb_version ${PROJECT_VERSION}-${TARNPCX_DEB_RELEASE})
# The module package is named after the module file: its number changes
# with the host interface, and both versions can then be installed at once.
set(module_package libtarnpcxrd70)
set(dev_package libtarnpcxrd-dev)
set(tool_package tarnpcx)
set(pixbuf_package tarnpcx-pixbuf-loader)
set(deb_work ${CMAKE_CURRENT_BINARY_DIR}/debian)

# Debian's documentation folder holds, for every package, the licence as
# its copyright file and a compressed changelog. gzip -n keeps the same
# bytes from one build to the next.
function(tarnpcx_deb_gzip source target)
    execute_process(COMMAND ${TARNPCX_GZIP} -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${source}: ${failed}")
    endif()
endfunction()

# The copyright file in Debian's machine-readable form, the licence's text
# from LICENSE (a blank line is a lone dot there).
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${deb_work}/LICENSE COPYONLY)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
set(licence_text "")
foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
        string(APPEND licence_text " .\n")
    else()
        string(APPEND licence_text " ${line}\n")
    endif()
endforeach()
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" copyright_holders "${copyright_line}")
string(REGEX REPLACE "\\. All rights reserved\\.$" "" copyright_holders "${copyright_holders}")
file(WRITE ${deb_work}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "Upstream-Contact: ${TARNPCX_DEB_MAINTAINER}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${copyright_holders}\n"
    "License: tarnpcxrd\n"
    "\n"
    "License: tarnpcxrd\n"
    "${licence_text}")

# One changelog entry for the version built; SOURCE_DATE_EPOCH, when set,
# fixes its date.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${deb_work}/changelog.Debian
    "${PROJECT_NAME} (${deb_version}) unstable; urgency=medium\n"
    "\n"
    "  * Packages of version ${PROJECT_VERSION}, made by CPack from the install rules.\n"
    "\n"
    " -- ${TARNPCX_DEB_MAINTAINER}  ${changelog_date}\n")
tarnpcx_deb_gzip(${deb_work}/changelog.Debian ${deb_work}/changelog.Debian.gz)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${deb_work}/README.md COPYONLY)
tarnpcx_deb_gzip(${deb_work}/README.md ${deb_work}/README.md.gz)

set(deb_components module development)
if(TARGET tarnpcx)
    list(APPEND deb_components tool)
    configure_file(${PROJECT_SOURCE_DIR}/tools/tarnpcx/tarnpcx.1 ${deb_work}/tarnpcx.1 COPYONLY)
    tarnpcx_deb_gzip(${deb_work}/tarnpcx.1 ${deb_work}/tarnpcx.1.gz)
    install(FILES ${deb_work}/tarnpcx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()
if(TARGET tarnpcx_pixbuf_loader)
    list(APPEND deb_components pixbuf)
endif()
install(FILES ${deb_work}/README.md.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${module_package} COMPONENT module)
foreach(component IN LISTS deb_components)
    string(TOUPPER ${component} upper)
    if(component STREQUAL "module")
        set(package ${module_package})
    elseif(component STREQUAL "development")
        set(package ${dev_package})
    elseif(component STREQUAL "pixbuf")
        set(package ${pixbuf_package})
    else()
        set(package ${tool_package})
    endif()
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    install(FILES ${deb_work}/copyright ${deb_work}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the tarnpcxrd developers")
set(CPACK_PACKAGE_CONTACT ${TARNPCX_DEB_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's summary is the first line of its description. CPack puts
# a project-wide summary above every description unless it is its default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${deb_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNPCX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_MODULE_DESCRIPTION
    "PCX image reader module for TARN image hosts
A plug-in that TARN image hosts load at run time to read ZSoft PCX (PC
Paintbrush) images: monochrome, 2- and 4-bit packed, 8-bit with its
256-colour table, planar 4, 8 and 16 colours and 24-bit colour. It checks
each header, answers the host's attribute queries and delivers decoded
scan lines one at a time.
.
Hosts load it from /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/tarnpcxrd/; it depends on
nothing but the C++ standard library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The CMake package names the module file, so it needs this very build.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${module_package} (= ${deb_version})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "PCX image reader module for TARN image hosts - development files
The host interface headers, a CMake package (find_package(tarnpcxrd)) and
a pkg-config file (tarnpcxrd) for building TARN hosts that load the
tarnpcxrd70 PCX reader module at run time.")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
# The tool loads the module at run time, which shlibdeps cannot see.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${module_package} (= ${deb_version})")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "inspect, check, convert and write PCX images and DCX containers
tarnpcx tells what PCX files and DCX containers hold (info), how each
file's data fits its header (check), and converts them to PNG, PBM, PGM,
PPM or PAM (convert), several files at a time. It also writes PCX from
PNG, PBM, PGM, PPM and PAM pictures (convert), in the fewest bits that
hold their colours or a layout asked for, and packs pictures and PCX files
into a DCX container (pack). It reads every PCX file through the
tarnpcxrd70 module, as any host does.
.
Includes the manual page and bash and zsh completion.")

set(CPACK_DEBIAN_PIXBUF_PACKAGE_SECTION graphics)
# The loader loads the module at run time, which shlibdeps cannot see;
# gdk-pixbuf-thumbnailer, which the thumbnailer entry runs, is in
# libgdk-pixbuf2.0-bin. Debian's libgdk-pixbuf-2.0-0 rebuilds its loaders
# cache and shared-mime-info its database by triggers on the folders the
# package fills, so it needs no maintainer scripts.
set(CPACK_DEBIAN_PIXBUF_PACKAGE_DEPENDS "${module_package} (= ${deb_version}), shared-mime-info")
set(CPACK_DEBIAN_PIXBUF_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin")
set(CPACK_COMPONENT_PIXBUF_DESCRIPTION
    "PCX and DCX images in GTK applications (GdkPixbuf loader)
A GdkPixbuf loader that reads ZSoft PCX (PC Paintbrush) images of every
kind the tarnpcxrd70 module reads, and the first page of DCX containers,
so that the image viewer, the file chooser's preview and the file
manager's thumbnails show them. Includes the DCX MIME type and a
thumbnailer entry for gdk-pixbuf-thumbnailer.")

include(CPack)
