// The module's own allocations go to mimalloc, linked in statically: those of the C++ code
// (operator new and delete, and so every container, string and parser buffer) and those of its
// OpenSSL. malloc itself, and with it Python's allocations, stays the C library's. Built into
// the musl modules only: musl's allocator maps and unmaps each large block and each emptied
// group anew, which cost a reply of thousands of candles about a third more CPU time than on
// glibc, and a TLS handshake a tenth more.
#include <mimalloc-new-delete.h>
#include <openssl/crypto.h>

namespace {

void* openssl_malloc(std::size_t size, const char*, int) { return mi_malloc(size); }
void* openssl_realloc(void* block, std::size_t size, const char*, int) { return mi_realloc(block, size); }
void openssl_free(void* block, const char*, int) { mi_free(block); }

// OpenSSL takes other allocation functions only before its first allocation, which is why this
// runs as the module is loaded; should something have allocated first, OpenSSL refuses and keeps
// malloc for all of its memory.
[[gnu::constructor]] void route_openssl() { CRYPTO_set_mem_functions(openssl_malloc, openssl_realloc, openssl_free); }

}  // namespace
