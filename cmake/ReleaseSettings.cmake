# The refusals of a release build: what a publisher hands to users never
# talks to the tests' release service through the tests' root certificates,
# never believes the demo key, and can't be driven by WebDriver. The tests'
# material is recognised by its content, wherever a copy of it lives.

if(ORVAN_AUTOMATION)
  message(FATAL_ERROR "ORVAN_AUTOMATION is on: a release build can't let WebDriver drive the window")
endif()

# The demo key, as tests/fixtures/keys/*.pub hold it (Base64 of X||Y).
file(GLOB orvan_test_keys "${CMAKE_SOURCE_DIR}/tests/fixtures/keys/*.pub")
foreach(key_file IN LISTS orvan_test_keys)
  file(READ "${key_file}" test_key)
  string(STRIP "${test_key}" test_key)
  if(ORVAN_PUBLISHER_KEY STREQUAL test_key)
    file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${key_file}")
    message(FATAL_ERROR "ORVAN_PUBLISHER_KEY is the demo key (${shown}): a release build pins the publisher's own key")
  endif()
endforeach()

# The SHA-256 of each certificate a PEM file holds, taken over its Base64 text
# without line breaks (the same certificate however it is wrapped).
function(orvan_pem_certificate_digests file out)
  file(READ "${file}" text)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" blocks "${text}")
  set(digests "")
  foreach(block IN LISTS blocks)
    string(REGEX REPLACE "-----(BEGIN|END) CERTIFICATE-----|[ \t\r\n]" "" body "${block}")
    string(SHA256 digest "${body}")
    list(APPEND digests "${digest}")
  endforeach()
  set(${out} "${digests}" PARENT_SCOPE)
endfunction()

orvan_pem_certificate_digests("${ORVAN_ROOTS_PEM}" orvan_release_roots)
file(GLOB orvan_test_pems "${CMAKE_SOURCE_DIR}/tests/fixtures/tls/*.pem")
foreach(pem IN LISTS orvan_test_pems)
  orvan_pem_certificate_digests("${pem}" test_certificates)
  foreach(digest IN LISTS test_certificates)
    if(digest IN_LIST orvan_release_roots)
      file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${pem}")
      message(FATAL_ERROR "ORVAN_ROOTS_PEM holds the tests' certificate ${shown}: a release build trusts only real root certificates")
    endif()
  endforeach()
endforeach()
