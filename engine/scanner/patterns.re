// The byte patterns the rules are written in (included into the rule block).
    ANY      = [^];                           // any one byte, LF and NUL included
    WS       = [\t\f\r ];                     // not LF, not VT
    LF       = "\n";
    GB_LEAD  = [\xA1-\xF7];
    GB_TRAIL = [\x21-\x7E\xA1-\xFE];
    GB_CHAR  = GB_LEAD GB_TRAIL;
    HZ_PAIR  = [\x21-\x77] [\x21-\x7E];
    // GbCharacters::Gb18030: every character outside ASCII, of two bytes or four.
    WIDE_LEAD  = [\x81-\xFE];
    WIDE_TRAIL = [\x40-\x7E\x80-\xFE];
    WIDE_REST  = WIDE_TRAIL | [0-9] WIDE_LEAD [0-9]; // what follows the lead byte
    WIDE_CHAR  = WIDE_LEAD WIDE_REST;
    DIGIT    = [0-9];
    ALNUM    = [0-9A-Za-z];
    PRINT    = [\x21-\x7E];
    WORD     = ALNUM+ | PRINT{3,};

    // FORMAT
    STOP_PUNCT  = [!,.:;?];                   // takes the whitespace after it
    OTHER_PUNCT = [\x22-\x2B\x2D\x2F\x3C-\x3E\x5B\x5D-\x60\x7B-\x7D];
    NUMBER      = DIGIT+ "."? DIGIT* | "." DIGIT+;
    FW_LEAD     = "\xA3";                     // the first byte of ０ to ９ and ．
    FW_DIGIT    = FW_LEAD [\xB0-\xB9];        // ０ to ９
    FW_PERIOD   = FW_LEAD "\xAE";             // ．
    FW_NUMBER   = FW_DIGIT+ FW_PERIOD? FW_DIGIT* | FW_PERIOD FW_DIGIT+;
