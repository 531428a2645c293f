# The Windows program as its tests run it: velmo_wallet_wine, on the test service domain
# (velmo.test, with the sign-in host signin.example.test) and trusting a key made for this
# build tree, so that the tests can sign installers. Included by this folder's CMakeLists.txt, which reads:
#   VELMO_WINDOWS_TEST_PROGRAM     the program's target
#   VELMO_WINDOWS_TEST_UPDATE_KEY  the key pair's path prefix (<prefix>.pub, <prefix>.key)
set(VELMO_WINDOWS_TEST_UPDATE_KEY "${CMAKE_CURRENT_BINARY_DIR}/update-test-key")
velmo_throwaway_signing_key("${VELMO_WINDOWS_TEST_UPDATE_KEY}" velmo_wallet_wine_public_key
                            "the Windows program's tests")
velmo_add_shell(velmo_wallet_wine SERVICE_DOMAIN velmo.test
                PUBLIC_KEY "${velmo_wallet_wine_public_key}"
                SIGN_IN_HOSTS "signin.example.test")
set(VELMO_WINDOWS_TEST_PROGRAM velmo_wallet_wine)
