/* The floor for the update check: the least a client must do to make the same
 * four GETs an update check makes, each over a fresh TLS connection.
 *
 *   update_check_floor ORIGIN ROOTS_PEM ROUNDS
 *
 * ORIGIN is https://host:port. The trust store holds only the certificates of
 * ROOTS_PEM; the server's chain and host name are checked as the program checks
 * them (TLS 1.2 or later, peer verification, the host name against the
 * certificate, the program's key exchange groups). One TLS context for the
 * process, built before the first round;
 * every GET resolves the host, opens a new TCP connection and a full
 * handshake: the session cache is off and no tickets are asked for, so nothing
 * resumes. The body is read to the end and the status must be 200.
 *
 * Prints one line per round: its wall time in seconds.
 *
 * OpenSSL and sockets rather than an HTTP library: the floor is what the work
 * costs with nothing around it, and whatever a library adds (its shared
 * libraries at start-up, its set-up per connection) is part of what is being
 * measured. */
#define _POSIX_C_SOURCE 200809L

#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

static const char* const kPaths[] = {
    "/v1/kestrin/downloads",
    "/downloads/orvan-shell/release.json",
    "/downloads/orvan-browser-windows/latest.json",
    "/downloads/orvan-nessik-node/PIN_MANIFEST.json",
};

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static SSL_CTX* make_context(const char* roots_pem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == NULL) return NULL;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  /* The key exchange groups the program offers, in the same order, whatever
   * the system's OpenSSL configuration puts first: both sides then make the
   * same handshake. */
  if (SSL_CTX_set1_groups_list(ctx, "X25519:P-256:X448:P-521:P-384") != 1) {
    SSL_CTX_free(ctx);
    return NULL;
  }
  /* Only the given roots: the system's default paths are never loaded. */
  if (SSL_CTX_load_verify_locations(ctx, roots_pem, NULL) != 1) {
    SSL_CTX_free(ctx);
    return NULL;
  }
  return ctx;
}

static int connect_to(const char* host, const char* port) {
  struct addrinfo hints = {0}, *found = NULL;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
  int fd = -1;
  for (struct addrinfo* at = found; at != NULL; at = at->ai_next) {
    fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, at->ai_addr, at->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

/* One GET over a new connection; 0 when the answer was a complete 200. */
static int get(SSL_CTX* ctx, const char* host, const char* port, const char* path) {
  int fd = connect_to(host, port);
  if (fd < 0) return -1;
  SSL* ssl = SSL_new(ctx);
  int ok = ssl != NULL && SSL_set_fd(ssl, fd) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1 &&
           SSL_set1_host(ssl, host) == 1 && SSL_connect(ssl) == 1 &&
           SSL_get_verify_result(ssl) == X509_V_OK && !SSL_session_reused(ssl);
  if (ok) {
    char request[512];
    int length = snprintf(request, sizeof request,
                          "GET %s HTTP/1.1\r\nHost: %s:%s\r\nUser-Agent: floor/1\r\nAccept: */*\r\n"
                          "Connection: close\r\n\r\n",
                          path, host, port);
    ok = SSL_write(ssl, request, length) == length;
  }
  char buffer[16384];
  size_t total = 0;
  char head[13] = {0};
  while (ok) {
    int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) break;
    if (total < 12)
      memcpy(head + total, buffer, (size_t)got < 12 - total ? (size_t)got : 12 - total);
    total += (size_t)got;
  }
  ok = ok && strncmp(head, "HTTP/1.", 7) == 0 && strncmp(head + 9, "200", 3) == 0;
  if (ssl != NULL) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  close(fd);
  ERR_clear_error();
  return ok ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc != 4 || strncmp(argv[1], "https://", 8) != 0) {
    fprintf(stderr, "usage: update_check_floor https://HOST:PORT ROOTS_PEM ROUNDS\n");
    return 2;
  }
  char host[256];
  snprintf(host, sizeof host, "%s", argv[1] + 8);
  char* colon = strrchr(host, ':');
  const char* port = "443";
  if (colon != NULL) {
    *colon = '\0';
    port = colon + 1;
  }
  SSL_CTX* ctx = make_context(argv[2]);
  if (ctx == NULL) {
    fprintf(stderr, "update_check_floor: cannot load the roots in %s\n", argv[2]);
    return 1;
  }
  const int rounds = atoi(argv[3]);
  for (int round = 0; round < rounds; ++round) {
    const double start = now_seconds();
    for (size_t i = 0; i < sizeof kPaths / sizeof kPaths[0]; ++i) {
      if (get(ctx, host, port, kPaths[i]) != 0) {
        fprintf(stderr, "update_check_floor: GET %s failed\n", kPaths[i]);
        return 1;
      }
    }
    printf("%.6f\n", now_seconds() - start);
    fflush(stdout);
  }
  SSL_CTX_free(ctx);
  return 0;
}
