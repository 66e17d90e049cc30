# Empties the fault suite's tally for one run (FOLDER: faults, faults-western) before the
# suite: the tally of every shard that scripts/test made (test-wine/shard-<n>), the one a
# bare ctest keeps beside bin, and the table collected from them.
file(GLOB tallies "${BUILD}/test-wine/shard-*/${FOLDER}/tally.txt" "${BUILD}/test-wine/shard-*/${FOLDER}/table.txt")
file(REMOVE ${tallies} "${BUILD}/${FOLDER}/tally.txt" "${BUILD}/${FOLDER}/table.txt")
