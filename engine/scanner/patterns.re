// The byte patterns the rules are written in (included into the rule block).
    ANY      = [^];                           // any one byte, LF and NUL included
    WS       = [\t\f\r ];                     // not LF, not VT
    LF       = "\n";
    GB_CHAR  = [\xA1-\xF7] [\x21-\x7E\xA1-\xFE];
    HZ_PAIR  = [\x21-\x77] [\x21-\x7E];
    DIGIT    = [0-9];
    ALNUM    = [0-9A-Za-z];
    PRINT    = [\x21-\x7E];
    WORD     = ALNUM+ | PRINT{3,};

    // FORMAT
    STOP_PUNCT  = [!,.:;?];                   // takes the whitespace after it
    OTHER_PUNCT = [\x22-\x2B\x2D\x2F\x3C-\x3E\x5B\x5D-\x60\x7B-\x7D];
    NUMBER      = DIGIT+ "."? DIGIT* | "." DIGIT+;
    FW_DIGIT    = "\xA3" [\xB0-\xB9];         // ０ to ９
    FW_PERIOD   = "\xA3\xAE";                 // ．
    FW_NUMBER   = FW_DIGIT+ FW_PERIOD? FW_DIGIT* | FW_PERIOD FW_DIGIT+;
