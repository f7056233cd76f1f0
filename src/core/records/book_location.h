// Where the program keeps its book: this PC's file (the default) or a database on a PostgreSQL
// server, as the user chose it in the settings. Holds no password: the program never keeps one.
#pragma once

#include <QString>

struct BookLocation {
    bool server = false;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString caFile; // the certificate of the authority that signed the server's

    // Everything a server book needs is given.
    bool complete() const;
    // libpq's connection keywords for the server book: TLS that checks the server's certificate
    // and name (verify-full) against caFile, each value quoted so that nothing typed can add a
    // keyword. No password.
    QString conninfo() const;
    // "user@host:port/database", for the settings card and messages.
    QString describe() const;
};
