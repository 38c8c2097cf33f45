"""Reading and writing the files of VESKAR runs.

read_report   results at every print time, connection tables and balances
read_mesh     MESH and MINC;  read_state  SAVE and INCON;  read_gener  GENER
read_series   FOFT, COFT and GOFT
Deck          a deck builder with column-checked fields
"""

from .files import (CONDITION_NAMES, NAME_CHARS, SERIES, STATE_QUANTITIES, CartesianGrid,
                    Connection, Element, FileFormatError, Mesh, StateFile, cartesian_name,
                    decode_state, detect_cartesian, field, kind_of, parse_int, parse_real,
                    read_gener, read_mesh, read_series, read_state, rocks_blocks, shown)
from .report import Balance, PrintRecord, Report, Table, read_report
from .runfiles import element_boxes, find_mesh, permeability_modifiers, print_times, randvk
from .deck import (Deck, DeckError, Rock, hydrostatic_pressures, liquid_density, real_text,
                   saturated_enthalpies, steam_enthalpy)

__version__ = "2.1.0"

__all__ = [
    "CONDITION_NAMES", "NAME_CHARS", "SERIES", "STATE_QUANTITIES", "CartesianGrid", "Connection",
    "Element", "FileFormatError", "Mesh", "StateFile", "cartesian_name", "decode_state",
    "detect_cartesian", "field", "kind_of", "parse_int", "parse_real", "read_gener", "read_mesh",
    "read_series", "read_state", "rocks_blocks", "shown",
    "Balance", "PrintRecord", "Report", "Table", "read_report",
    "element_boxes", "find_mesh", "permeability_modifiers", "print_times", "randvk",
    "Deck", "DeckError", "Rock", "hydrostatic_pressures", "liquid_density", "real_text",
    "saturated_enthalpies", "steam_enthalpy",
]
