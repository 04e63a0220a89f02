# Fish helpers for the project
set -gx PROJECT_ROOT (dirname (status --current-filename))
set -l build_dir $PROJECT_ROOT/build

function mkcd --description 'Make a folder and enter it'
    mkdir -p $argv[1]; and cd $argv[1]
end

function build --argument-names target
    if test -z "$target"
        set target all
    end
    cmake --build $build_dir --target $target 2>&1 | tee /tmp/build.log
    or begin
        echo "build of $target failed" >&2
        return 1
    end
end

for f in $PROJECT_ROOT/scripts/*.fish
    source $f
end

switch (uname)
    case Linux
        alias open xdg-open
    case Darwin
        echo 'macOS'
    case '*'
        echo unknown
end

while read -l line
    string match -q -r '^#' -- $line; and continue
    echo (string upper $line)
end < $PROJECT_ROOT/TODO
