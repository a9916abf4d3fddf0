# Run-time settings of the sanitizer build, sourced by its CI stage; source it too before
# running that build's tests by hand.
# - An allocation that cannot be had comes back null, as it does without ASan, so that the
#   commands' own refusal (status 2) is what gets tested.
# - No leak check: the commands keep their two blocks until the process ends by design, and the
#   check at every exit would cost each of the suite's thousands of runs a tenth of a second.
#   The fuzz stage keeps it for the codec and the oracle.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
