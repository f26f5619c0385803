/* The reference for one unlock attempt: libsodium checks a password against
 * an Argon2id hash made at the interactive limits, with nothing around it.
 *
 *     lock_verify_bare <attempts>
 * prints the wall time in milliseconds of each check, one per line. */
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    const int attempts = argc > 1 ? atoi(argv[1]) : 5;
    char hash[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0) return 1;
    if (crypto_pwhash_str(hash, "4321", 4, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return 1;
    for (int i = 0; i < attempts; i++) {
        const double start = now_ms();
        if (crypto_pwhash_str_verify(hash, "not it", 6) == 0) return 1;
        printf("%.3f\n", now_ms() - start);
    }
    return 0;
}
