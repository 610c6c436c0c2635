# Read by ctest in the Windows build. Under qemu's x86 emulation
# (WH_UNDER_QEMU=1, set by scripts/wine-env.sh) all threads of a process
# share one table of thread areas: once a second thread has started, the
# first one runs on the newest thread's thread block after its next signal
# or handled exception, and crashes (ExceptionGuard.
# ASecondThreadLeavesTheFirstItsThreadBlock checks this). GoogleTest on
# Windows starts a watcher thread at the first SCOPED_TRACE or failure, and
# every log line of the engine raises an exception (debug output): the
# cases below then end in that crash, silently, or hang: under qemu they
# are not run (ctest lists them as disabled). x86_64 Wine runs them all.
if(NOT "$ENV{WH_UNDER_QEMU}" STREQUAL "1")
  return()
endif()
set(wh_qemu_thread_block_cases
  ModelConversion.FailedDecryptionsLeaveNoPlainFile
  ModelConversion.SourceAndDestinationNamingOneFileAreRefused
  FeatureVectorV2.ScoreOfALoadedForestIsItsAnswerWithFlagsZero
  AnalysisRoad.StatusesOtherThanZeroLeaveTheRecordUntouched
  AnalysisRoad.InvalidInputAndTheDetailSwitch
  AnalysisRoad.FilesOf2GiBOrMoreAreRefusedByPath
  ApiMatching.CountsAndHitsFollowTheListRules
  Analysis.RefusedAndSetApartFiles
  Analysis.LinesWithAndWithoutDetailLog
  Readers.NtHeaderCopiesByMagicAndChecksTheSignatureAfter)
set_tests_properties(${wh_qemu_thread_block_cases} PROPERTIES DISABLED TRUE)
message(STATUS "qemu: ${wh_qemu_thread_block_cases} not run: a second thread takes their thread block")
