# The README's test command: builds everything and runs every test.
bash scripts/test
