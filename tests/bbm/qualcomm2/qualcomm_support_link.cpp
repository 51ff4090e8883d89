// The partition-test helpers of the first partition-scheme folder, built
// into this executable as well.
#include "../qualcomm/qualcomm_support.cpp"
