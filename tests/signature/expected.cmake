# The default player's behaviour fingerprints. A change that means to alter what the
# search or the simulator does updates them here, and says why in its commit.
set(PEBBLETON_SEARCH_SIGNATURE "795d3e1df57586e7")        # bench_search 0
set(PEBBLETON_SEARCH_SIGNATURE_BOARD "4d6f86341ba9cbc3")  # bench_search --contact-model board 0
set(PEBBLETON_SHOTS_CHECKSUM "d9d0b1161123a9ec")          # bench_shots --checksum, first line
set(PEBBLETON_SHOTS_CHECKSUM_BOARD "9b956309b7ec315a")    # bench_shots --checksum, second line
