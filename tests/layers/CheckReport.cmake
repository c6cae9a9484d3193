# For the checks: prints each problem on a line of its own, so that its file and text can be
# read (and searched) as they stand, and fails with their count and what they break.
function(fail_on_problems what)
  if(ARGN)
    foreach(problem IN LISTS ARGN)
      message("${problem}")
    endforeach()
    list(LENGTH ARGN count)
    message(FATAL_ERROR "${count} ${what}")
  endif()
endfunction()
