#!/usr/bin/env python3
# Another program writing to a SQLite account set: commits receiving-note lines in batches of
# 1 000 (one batch per transaction, batch k under the number B<k>) until the stop file appears,
# and keeps the number of batches committed in the progress file.
# Arguments: database file, progress file, stop file.
import os
import sqlite3
import sys

database, progress, stop = sys.argv[1:4]
conn = sqlite3.connect(database, timeout=30, isolation_level=None)
batch = 0
while not os.path.exists(stop) and batch < 10000:
    batch += 1
    conn.execute("begin immediate")
    conn.executemany("insert into RKD_MX (ID, XH, NB, YPBM, SL) values (?, ?, ?, ?, ?)",
                     [("B%06d" % batch, n, n, "Y%04d" % n, 1) for n in range(1, 1001)])
    conn.execute("commit")
    with open(progress + ".tmp", "w") as f:
        f.write(str(batch))
    os.replace(progress + ".tmp", progress)
conn.close()
