#!/bin/sh
# Stands in for a program that hangs: starts a child that sleeps, writes the child's process
# id to the file named by the first argument, and waits for it.
sleep 60 &
echo $! > "$1"
echo "waiting"
wait
