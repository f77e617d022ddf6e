# cmake -DIN=... -DOUT=... [-DSCDOC=...] -P SorvaneDocFile.cmake
# Writes OUT as IN gzipped the way Debian ships documents (-9n: no name, no
# time stamp, so the file is the same on every build); with SCDOC, IN is an
# scdoc source that becomes a manual page first.
get_filename_component(plain "${OUT}" NAME_WLE)
get_filename_component(dir "${OUT}" DIRECTORY)
set(plain "${dir}/${plain}")
if(SCDOC)
  execute_process(COMMAND "${SCDOC}" INPUT_FILE "${IN}" OUTPUT_FILE "${plain}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scdoc failed on ${IN}")
  endif()
else()
  configure_file("${IN}" "${plain}" COPYONLY)
endif()
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
