# Sourced by the measure-*.sh scripts beside it.
# benchWorld DIR: a world of the application's own under DIR (home, data and runtime folders, the simulated
# MacBook's state in DIR/sim), exported to what runs next.
benchWorld() {
    mkdir -p "$1/home" "$1/data" "$1/runtime"
    chmod 700 "$1/runtime"
    export HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1/runtime" TAVRIN_SIM_DIR="$1/sim"
}
