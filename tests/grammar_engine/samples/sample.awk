#!/usr/bin/awk -f
# Sums the size column of a listing per owner
BEGIN {
    FS = "[ \t]+"
    OFS = "\t"
    total = 0
}

/^total/ { next }

$1 ~ /^-/ && NF >= 9 {
    owner = $3
    size[owner] += $5
    count[owner]++
    total += $5
}

function human(bytes,    units, i) {
    split("B KB MB GB", units, " ")
    for (i = 1; bytes >= 1024 && i < 4; i++)
        bytes /= 1024
    return sprintf("%.1f %s", bytes, units[i])
}

END {
    for (o in size) {
        printf "%-10s %5d files %s\n", o, count[o], human(size[o])
    }
    print "all", human(total) > "/dev/stderr"
    if (total == 0) exit 1
}
