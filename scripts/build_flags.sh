# The configurations of the three builds (sourced by run.sh and test.sh).
# shellcheck disable=SC2034
ZORV_HOST_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_WERROR=ON)
ZORV_ASAN_FLAGS=(-DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_WERROR=ON)
ZORV_PPC_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_WERROR=ON
                "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/powerpc-linux-gnu.cmake")
