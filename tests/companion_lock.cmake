# Read by CTest after the test programs listed their tests (tests/CMakeLists.txt).
foreach(test CompanionProgram.RunsOncePerFolderAndCanBeEnded
             CollectWindow.TheRealCompanionStartsBesideTheProgram
             ShippedPrograms.StartAndEndWhenAsked)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK tallyfold_in_build)
endforeach()
