# Run by CPack after it has installed the programs into its staging folder and
# before it packs the .deb: adds what a Debian package carries besides them,
# in /usr/share: the copyright file, a changelog (the release's version and
# date) and the checker's overrides with their reasons. Its input comes from
# the top CMakeLists.txt through CPACK_KELPO_* variables.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${stage}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}" "${stage}/usr/share/lintian/overrides")
file(COPY_FILE "${CPACK_KELPO_PACKAGING_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_KELPO_PACKAGING_DIR}/lintian-overrides"
     "${stage}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

file(CHMOD "${doc}/copyright" "${stage}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The changelog's date is the release's: SOURCE_DATE_EPOCH when set (the
# release script sets it from the commit), so that two packings agree.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  string(TIMESTAMP epoch "%s" UTC)
endif()
execute_process(COMMAND date -u -R -d "@${epoch}" OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${when}\n")
file(CHMOD "${doc}/changelog" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip of the package's changelog failed")
endif()
