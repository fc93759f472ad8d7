/* A libmodbus TCP server on 127.0.0.1 serving the known map to any number of
 * clients. Usage: peer_modbus_tcp_server PORT. Prints "ready" once listening. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

#include "modbus_map.h"

/* Answers every client from one select loop on a single thread, so requests from different clients
   are handled one at a time in socket order. */
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", atoi(argv[1]));
    modbus_mapping_t* map = peer_new_mapping();
    if (!ctx || !map) return 1;
    /* The listening socket takes a backlog of 16; each client it accepts joins the watched set
       below. */
    int server = modbus_tcp_listen(ctx, 16);
    if (server < 0) {
        fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int maxfd = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        /* select overwrites the set it is given, so each turn works on a copy; `all` keeps every
           socket still being watched. */
        fd_set ready = all;
        if (select(maxfd + 1, &ready, NULL, NULL, NULL) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int fd = 0; fd <= maxfd; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == server) {
                /* A failed accept leaves the watched set unchanged, and the loop goes on serving
                   the clients it has. */
                int client = modbus_tcp_accept(ctx, &server);
                if (client < 0) continue;
                FD_SET(client, &all);
                if (client > maxfd) maxfd = client;
                continue;
            }
            /* One context serves every client, so it is pointed at the ready socket before the
               receive; the reply then goes back on that same socket. */
            modbus_set_socket(ctx, fd);
            int n = modbus_receive(ctx, query);
            if (n > 0) {
                modbus_reply(ctx, query, n, map);
            } else if (n < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}
