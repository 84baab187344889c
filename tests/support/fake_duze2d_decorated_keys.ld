"_csmGetParameterKeyCounts@4" = fakeDecoratedKeyCounts;
"_csmGetParameterKeyValues@4" = fakeDecoratedKeyValues;
