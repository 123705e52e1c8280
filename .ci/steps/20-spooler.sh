# A real spooler for the printing tests: cupsd with a cups-pdf queue as the
# system's default printer. The printing tests that need it fail instead of
# skipping while VANDREL_REQUIRE_SPOOLER is set.
if ! lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
    /usr/sbin/cupsd
    for _ in $(seq 50); do
        [ -s /run/cups/cupsd.pid ] && lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
        sleep 0.1
    done
    cupsd_pid="$(cat /run/cups/cupsd.pid)"
    at_exit "kill $cupsd_pid"
fi
lpstat -r | grep -q "scheduler is running"
lpadmin -p PDF -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd -o TitlePref=1 -E
lpadmin -d PDF
lpstat -d
export VANDREL_REQUIRE_SPOOLER=1
