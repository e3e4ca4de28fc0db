/*
 * Counts the whitespace-separated words of a file, or of standard input without an argument, and
 * prints them with their counts. main passes each word to count_word, which finds or adds its
 * entry in the shared table; output follows bucket order.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BUCKETS 64
#define HASH_SEED 0x9e3779b9u

/* A small chained hash table of words and their counts. */
struct entry {
    char *word;
    unsigned count;
    struct entry *next;
};

static unsigned hash(const char *s) {
    unsigned h = HASH_SEED;
    while (*s) {
        // Without the cast, bytes above 127 would sign-extend where char is signed and change the
        // hash.
        h ^= (unsigned char)*s++;
        h *= 16777619u;
    }
    return h;
}

static struct entry *table[BUCKETS];

int count_word(const char *word) {
    unsigned b = hash(word) % BUCKETS;
    for (struct entry *e = table[b]; e != NULL; e = e->next) {
        if (strcmp(e->word, word) == 0) {
            return ++e->count;
        }
    }
    struct entry *e = malloc(sizeof *e);
    if (!e) {
        return -1; // out of memory
    }
    // The word points into main's line buffer, which the next fgets overwrites, so the entry needs
    // its own copy.
    e->word = strdup(word);
    e->count = 1;
    e->next = table[b];
    table[b] = e;
    return 1;
}

int main(int argc, char **argv) {
    char line[256];
    FILE *in = argc > 1 ? fopen(argv[1], "r") : stdin;
    if (in == NULL) {
        perror("fopen");
        return EXIT_FAILURE;
    }
    while (fgets(line, sizeof line, in)) {
        for (char *w = strtok(line, " \t\n"); w; w = strtok(NULL, " \t\n")) {
            count_word(w);
        }
    }
    for (int i = 0; i < BUCKETS; i++) {
        for (struct entry *e = table[i]; e; e = e->next) {
            printf("%-20s %u\n", e->word, e->count);
        }
    }
    return 0;
}
