# Sourced by the demo and the example host: stages the suite's bus services
# in a sandbox and starts a private D-Bus daemon as its system bus.

# The IPC broker and the service-manager launcher, as empty files under ROOT.
stage_bus_services() {
    local root=$1 file
    for file in \
        "/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/OrvaneIPCBroker" \
        "/Library/Application Support/Orvane/HYDServiceManager4/lib/ServiceManager-Launcher.dylib"; do
        mkdir -p "$(dirname "$root$file")"
        : >"$root$file"
        echo "   $file"
    done
}

# Starts the daemon with its socket in BUS_FOLDER, sets `daemon` to its pid
# and exports DBUS_SYSTEM_BUS_ADDRESS. The caller's trap stops it.
start_private_bus() {
    local bus_folder=$1
    dbus-daemon --config-file="$PWD/tests/bus/private_system_bus.conf" \
        --address="unix:path=$bus_folder/socket" --print-address --nofork \
        >"$bus_folder/address" 2>"$bus_folder/daemon.log" &
    daemon=$!
    for _ in $(seq 200); do
        [ -s "$bus_folder/address" ] && break
        sleep 0.05
    done
    DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$bus_folder/address")
    export DBUS_SYSTEM_BUS_ADDRESS
}

# Starts `NIMBAL monitor --count COUNT` on that bus, writing into BUS_FOLDER,
# sets `monitor` to its pid and returns once it listens.
start_monitor() {
    local nimbal=$1 count=$2 bus_folder=$3
    "$nimbal" monitor --count "$count" --timeout 20 >"$bus_folder/received" \
        2>"$bus_folder/monitor.err" &
    monitor=$!
    for _ in $(seq 200); do
        grep -q listening "$bus_folder/monitor.err" && break
        sleep 0.05
    done
}
